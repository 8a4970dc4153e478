// zembar: word-frequency lists from a text file of tweets.
#include "app/zembar.h"

int main() { return zb::run_dialogue_program(); }
