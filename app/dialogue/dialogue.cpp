/*
 * Prints the explanation screens of the dialogue and reads the name of the input. Each screen is a
 * table of lines sent one by one to QOUT, so a change of wording there needs no change of code.
 * The screens do not clear what stands before them, so the caller puts screen_clear between them.
 * The first ends in a wait for a key; the second runs straight on to the prompt.
 */
#include "app/dialogue/dialogue.h"

#include <string_view>

#include "runtime/console.h"
#include "runtime/strings.h"

namespace zb {
namespace {

// The line that names where the program comes from.
constexpr std::string_view kHomeLine = "derived from lotisk.exe at https://zembar.example.org .";

constexpr std::string_view kFirstScreen[] = {
    "",
    "This programme < zembar.exe > supplies the user with a frequency list for ",
    "Text Analysis in the files LOTISK.TXT and LOTISK.DBF. The program is ",
    kHomeLine,
    "",
    "Input is an ASCII text-file with tweets. ",
    "The user is prompted for the filename. Default is TEXT.TXT. ",
    "The file-extension .TXT is obligatory. ",
    "",
    "The words are all upper-cased and the plural \"s\" is systematically removed.",
    "All non-ASCII characters are removed, except \"#\", \"@\", \"&\", and \"_\". For",
    "example, one can define a sender of tweet as \"AU_\" at the beginning of the line.",
    "",
    "If a file STOPWORD.TXT is provided as ASCII text, these words will not be included.",
    "The lines have to be ended with CR/LF; for example, by saving the file using ",
    "WordPad as \"Text file - MSDOS format\". ",
    "",
};

constexpr std::string_view kSecondScreen[] = {
    "N.B.",
    "",
    "The programme deletes files--which may have been created during earlier",
    "runs of it!--with the names:",
    "TEXT.TXT",
    "WORDS.DBF",
    "LOTISK.DBF",
    "RECORDS.DBF",
    "WORD.NDX or WORDS.NTX",
    "TEMP?.DBF",
    "and files with the name which you answer on the next prompting with file-",
    "extension .DBF",
    "",
    "Make sure that you have renamed or backed up files with these names. ",
    "Else, leave the programme with twice ESC",
};

}  // namespace

void screen_clear() {
  // SCROLL without arguments blanks the screen but does not move the cursor, so SETPOS has to
  // follow.
  SCROLL();
  SETPOS(0, 0);
}

void show_first_screen() {
  for (std::string_view line : kFirstScreen) QOUT(line);
  QQOUT();
  __WAIT();
}

void show_second_screen() {
  for (std::string_view line : kSecondScreen) QOUT(line);
  QQOUT();
  QOUT();
  QOUT("Type filename without extension ");
  QOUT("or press ENTER for TEXT.TXT (default) ");
  QOUT();
  QOUT();
}

std::string ask_file_name() {
  std::string name = __ACCEPT(Value::string("Type filename without extension :  "));
  // The caller adds .txt to the name, so an answer typed with its extension, such as posts.txt,
  // becomes posts.txt.txt. The default carries no extension for the same reason.
  if (str_lt(name, " ")) name = "TEXT";
  return name;
}

void show_run_message() {
  QOUT();
  QOUT();
  QOUT("The program generates LOTISK.TXT.");
  QOUT();
}

}  // namespace zb
