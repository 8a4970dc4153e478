// Posts out of JSON values, with simdjson's On Demand API.
//
// Each object is walked once, field by field, and what matters of it is
// kept as views (into simdjson's string buffer or the input, valid until
// the next text is parsed) in a Fields record; its shape is then told
// from the fields it had, and its posts are made.  The fields read, per
// source (the platforms' documented shapes):
//
//   Twitter v1.1  {"id_str", "created_at": "Wed Oct 10 20:19:24 +0000 2018",
//                  "text" | "full_text", "extended_tweet": {"full_text",
//                  "entities", "extended_entities"}, "entities": {"urls":
//                  [{"url", "expanded_url"}], "media": [...]},
//                  "extended_entities": {"media": [...]}, "lang",
//                  "user": {"screen_name"}, "retweeted_status": {tweet}}
//     text: extended_tweet.full_text, else full_text, else text, with the
//     entities beside it; a retweet is "RT @" + its user + ": " + the
//     retweeted tweet's text.
//   Twitter v2    page {"data": [tweet] | tweet, "includes": {"users":
//                  [{"id", "username"}], "tweets": [tweet]}, "errors", "meta"}
//                 tweet {"id", "text", "note_tweet": {"text", "entities"},
//                  "entities": {"urls": [...]}, "author_id", "created_at"
//                  (ISO 8601), "lang", "referenced_tweets": [{"type", "id"}]}
//                 flattened: the tweet with "author": {"username"} and the
//                  referenced tweets inline (their "text", "author").
//     text: note_tweet.text, else text; a retweet (a referenced tweet of
//     type "retweeted") is "RT @" + its author + ": " + its text when both
//     are there, else the text as given.
//   Jetstream     {"did", "kind": "commit" | "identity" | "account",
//                  "commit": {"operation", "collection", "rkey", "record":
//                  {"text", "createdAt", "langs", "facets": [{"index":
//                  {"byteStart", "byteEnd"}, "features": [{"$type", "uri"}]}]}}}
//   Bluesky view  {"uri": "at://DID/app.bsky.feed.post/RKEY", "author":
//                  {"handle"}, "record": {...as above}}; {"posts": [view]};
//                  {"feed": [{"post": view}]}
//     text: record.text with its link facets' uris; id DID/RKEY.
//   Mastodon      {"id", "created_at", "content" (HTML), "language",
//                  "account": {"acct"}, "reblog": status | null}
// Escapes of the JSON strings are decoded by the parser; Twitter's own
// (&amp; &lt; &gt;) once more by post_text.h; CR, LF and TAB become spaces.
#include "app/inputs/json_posts.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <utility>
#include <vector>

#include "app/inputs/post_text.h"

#ifdef ZB_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace zb {

#ifdef ZB_HAVE_SIMDJSON

namespace {

using simdjson::error_code;
using simdjson::SUCCESS;
namespace od = simdjson::ondemand;

#define ZB_JSON_TRY(expr)                                                \
  do {                                                                   \
    if (const error_code zb_e_ = (expr); zb_e_ != SUCCESS) return zb_e_; \
  } while (0)

constexpr int kMaxDepth = 3;

bool present(std::string_view s) { return s.data() != nullptr; }

// k equals the literal: a comparison of constant size, done inline.
template <size_t N>
bool is(std::string_view k, const char (&literal)[N]) {
  return k.size() == N - 1 && std::memcmp(k.data(), literal, N - 1) == 0;
}

// An id and where its entry is in a page's includes, for lookups by id.
// Ids are ordered by length first (any order does for lookups, and this
// one mostly compares no bytes), an id given twice by its first entry.
struct IdAt {
  std::string_view id;
  uint32_t at = 0;
};

bool id_less(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
}

void sort_ids(std::vector<IdAt>& ids) {
  std::sort(ids.begin(), ids.end(), [](const IdAt& a, const IdAt& b) {
    return id_less(a.id, b.id) || (!id_less(b.id, a.id) && a.at < b.at);
  });
}

// The entry of id, or null.
const IdAt* find_id(const std::vector<IdAt>& ids, std::string_view id) {
  const auto it = std::lower_bound(ids.begin(), ids.end(), id,
                                   [](const IdAt& e, std::string_view k) { return id_less(e.id, k); });
  return it != ids.end() && it->id == id ? &*it : nullptr;
}

// What one object held, as far as the shapes need it.
struct Fields {
  struct Scalars {
    std::string_view id, text, full_text, ext_full_text, note_text, content;
    std::string_view created_at, lang, language, type, event;
    std::string_view user_name, author_id, author_name, account_acct, own_name;
    std::string_view uri, kind, did, operation, collection, rkey;
    std::string_view rec_text, rec_created, rec_lang;
    bool id_from_str = false;
    bool has_user = false, has_author = false, has_account = false, has_record = false;
    bool has_commit = false, has_data = false, has_errors = false, has_delete = false;
    bool has_notice = false, has_meta = false, has_users_list = false, has_refs = false;
    bool has_status = false;
    uint32_t wrapped = 0;  // elements of statuses / posts / feed handled
    bool wrapper = false;
    std::string_view ref_retweet_id;
    const Fields* retweeted = nullptr;  // retweeted_status, reblog, an inline retweeted reference
  } s;
  std::vector<LinkEntity> links, ext_links, note_links;
  mutable std::vector<LinkFacet> facets;  // sorted in place when used
  std::vector<const Fields*> data;
  // A page's includes, in their order, and their ids sorted once the page
  // is read (lookups halve).
  std::vector<const Fields*> inc_tweets;
  std::vector<std::pair<std::string_view, std::string_view>> inc_users;
  mutable std::vector<IdAt> tweet_ids, user_ids;

  void reset() {
    s = Scalars{};
    links.clear();
    ext_links.clear();
    note_links.clear();
    facets.clear();
    data.clear();
    inc_tweets.clear();
    inc_users.clear();
    tweet_ids.clear();
    user_ids.clear();
  }
};

// The key of a field as written; escaped keys are unescaped.
// The first '"' or '\\' from p on, eight bytes at a time.  A key always
// ends with a quote inside the text, and the text is followed by padding,
// so the bytes read past that quote are there to read.
const char* quote_or_escape(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    for (;; p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t q = w ^ (kOnes * '"'), e = w ^ (kOnes * '\\');
      // The lowest byte flagged is the first that is one of the two.
      const uint64_t hit = (((q - kOnes) & ~q) | ((e - kOnes) & ~e)) & kHighs;
      if (hit != 0) return p + (std::countr_zero(hit) >> 3);
    }
  }
  while (*p != '"' && *p != '\\') ++p;
  return p;
}

error_code key_of(od::field& f, std::string_view* key) {
  const char* raw = f.key().raw();
  const char* p = quote_or_escape(raw);
  if (*p == '"') {
    *key = std::string_view(raw, static_cast<size_t>(p - raw));
    return SUCCESS;
  }
  return f.unescaped_key().get(*key);
}

// A value of another type than asked is no error: it is left alone.
error_code take_string(od::value& v, std::string_view* out) {
  std::string_view s;
  const error_code e = v.get_string().get(s);
  if (e == SUCCESS) *out = s;
  return e == simdjson::INCORRECT_TYPE ? SUCCESS : e;
}

error_code take_object(od::value& v, od::object* o, bool* got) {
  const error_code e = v.get_object().get(*o);
  *got = e == SUCCESS;
  return e == simdjson::INCORRECT_TYPE ? SUCCESS : e;
}

error_code take_array(od::value& v, od::array* a, bool* got) {
  const error_code e = v.get_array().get(*a);
  *got = e == SUCCESS;
  return e == simdjson::INCORRECT_TYPE ? SUCCESS : e;
}

// Calls on_field(key, field) for each field of v when it is an object
// (a value of another type is left alone; *is_object, when given, tells
// which); the first error of the walk or of on_field ends it.
template <class OnField>
error_code each_field(od::value& v, OnField&& on_field, bool* is_object = nullptr) {
  od::object o;
  bool got = false;
  ZB_JSON_TRY(take_object(v, &o, &got));
  if (is_object != nullptr) *is_object = got;
  if (!got) return SUCCESS;
  for (auto field : o) {
    od::field f;
    ZB_JSON_TRY(std::move(field).get(f));
    std::string_view key;
    ZB_JSON_TRY(key_of(f, &key));
    ZB_JSON_TRY(on_field(key, f));
  }
  return SUCCESS;
}

// Calls on_item(value) for each element of v when it is an array.
template <class OnItem>
error_code each_item(od::value& v, OnItem&& on_item) {
  od::array a;
  bool got = false;
  ZB_JSON_TRY(take_array(v, &a, &got));
  if (!got) return SUCCESS;
  for (auto item : a) {
    od::value e;
    ZB_JSON_TRY(std::move(item).get(e));
    ZB_JSON_TRY(on_item(e));
  }
  return SUCCESS;
}

// An id: a string, or a number as written (ids pass 2^53).
error_code take_id(od::value& v, std::string_view* out) {
  od::json_type t;
  ZB_JSON_TRY(v.type().get(t));
  if (t == od::json_type::string) return take_string(v, out);
  if (t == od::json_type::number) {
    std::string_view raw = v.raw_json_token();
    while (!raw.empty() &&
           (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
      raw.remove_suffix(1);
    *out = raw;
  }
  return SUCCESS;
}

error_code take_int(od::value& v, int64_t* out) {
  int64_t n = 0;
  const error_code e = v.get_int64().get(n);
  if (e == SUCCESS) *out = n;
  return e == simdjson::INCORRECT_TYPE || e == simdjson::NUMBER_OUT_OF_RANGE ? SUCCESS : e;
}

// The first string of an array ("langs": ["en", ...]).
error_code first_string(od::value& v, std::string_view* out) {
  return each_item(v, [out](od::value& e) { return present(*out) ? SUCCESS : take_string(e, out); });
}

// entities / extended_entities: the url and expanded_url of each of
// "urls" and "media".
error_code collect_links(od::value& v, std::vector<LinkEntity>& links) {
  return each_field(v, [&](std::string_view key, od::field& f) -> error_code {
    if (!is(key, "urls") && !is(key, "media")) return SUCCESS;
    return each_item(f.value(), [&](od::value& e) -> error_code {
      LinkEntity link;
      ZB_JSON_TRY(each_field(e, [&](std::string_view k, od::field& g) -> error_code {
        if (is(k, "url")) return take_string(g.value(), &link.url);
        if (is(k, "expanded_url")) return take_string(g.value(), &link.expanded);
        return SUCCESS;
      }));
      if (!link.url.empty() && present(link.expanded)) links.push_back(link);
      return SUCCESS;
    });
  });
}

// A facet: its byte range and the uri of its link feature, if any.
error_code collect_facet(od::value& v, std::vector<LinkFacet>& facets) {
  LinkFacet facet;
  facet.start = facet.end = -1;
  ZB_JSON_TRY(each_field(v, [&](std::string_view key, od::field& f) -> error_code {
    if (is(key, "index")) {
      return each_field(f.value(), [&](std::string_view k, od::field& g) -> error_code {
        if (is(k, "byteStart")) return take_int(g.value(), &facet.start);
        if (is(k, "byteEnd")) return take_int(g.value(), &facet.end);
        return SUCCESS;
      });
    }
    if (!is(key, "features")) return SUCCESS;
    return each_item(f.value(), [&](od::value& e) -> error_code {
      std::string_view type, uri;
      ZB_JSON_TRY(each_field(e, [&](std::string_view k, od::field& g) -> error_code {
        if (is(k, "$type")) return take_string(g.value(), &type);
        if (is(k, "uri")) return take_string(g.value(), &uri);
        return SUCCESS;
      }));
      if (type == "app.bsky.richtext.facet#link" && !present(facet.uri)) facet.uri = uri;
      return SUCCESS;
    });
  }));
  if (present(facet.uri) && facet.start >= 0) facets.push_back(facet);
  return SUCCESS;
}

// A Bluesky record: text, createdAt, langs, facets.
error_code collect_record(od::value& v, Fields& f) {
  bool is_object = false;
  ZB_JSON_TRY(each_field(v, [&](std::string_view key, od::field& g) -> error_code {
    if (is(key, "text")) return take_string(g.value(), &f.s.rec_text);
    if (is(key, "createdAt")) return take_string(g.value(), &f.s.rec_created);
    if (is(key, "langs")) return first_string(g.value(), &f.s.rec_lang);
    if (is(key, "facets"))
      return each_item(g.value(), [&](od::value& e) { return collect_facet(e, f.facets); });
    return SUCCESS;
  }, &is_object));
  if (is_object) f.s.has_record = true;
  return SUCCESS;
}

// A Jetstream commit: operation, collection, rkey, record.
error_code collect_commit(od::value& v, Fields& f) {
  bool is_object = false;
  ZB_JSON_TRY(each_field(v, [&](std::string_view key, od::field& g) -> error_code {
    if (is(key, "operation")) return take_string(g.value(), &f.s.operation);
    if (is(key, "collection")) return take_string(g.value(), &f.s.collection);
    if (is(key, "rkey")) return take_string(g.value(), &f.s.rkey);
    if (is(key, "record")) return collect_record(g.value(), f);
    return SUCCESS;
  }, &is_object));
  if (is_object) f.s.has_commit = true;
  return SUCCESS;
}

// user / author / account: the name the post is signed with.
error_code collect_person(od::value& v, std::string_view* name, bool* has) {
  bool is_object = false;
  ZB_JSON_TRY(each_field(v, [&](std::string_view key, od::field& g) -> error_code {
    if (is(key, "screen_name") || is(key, "username") || is(key, "handle") || is(key, "acct"))
      return take_string(g.value(), name);
    return SUCCESS;
  }, &is_object));
  if (is_object) *has = true;
  return SUCCESS;
}

// extended_tweet {full_text, entities, extended_entities} and note_tweet
// {text, entities}.
error_code collect_long_text(od::value& v, std::string_view* text, std::vector<LinkEntity>& links) {
  return each_field(v, [&](std::string_view key, od::field& g) -> error_code {
    if (is(key, "full_text") || is(key, "text")) return take_string(g.value(), text);
    if (is(key, "entities") || is(key, "extended_entities")) return collect_links(g.value(), links);
    return SUCCESS;
  });
}

}  // namespace

struct JsonPosts::Impl {
  explicit Impl(const ReadOptions& o) : options(o) {}

  const ReadOptions options;
  od::parser parser;
  std::deque<Fields> pool;
  size_t pool_used = 0;
  PostBatch* out = nullptr;
  DecodeCounts counts;  // of the text being decoded
  uint64_t line = 0;
  bool saw_unknown = false;

  Fields& take_fields() {
    if (pool_used == pool.size()) pool.emplace_back();
    Fields& f = pool[pool_used++];
    f.reset();
    return f;
  }

  error_code collect(od::object& o, Fields& f, int depth);
  error_code collect_field(std::string_view key, od::value& v, Fields& f, int depth);
  error_code collect_child(od::value& v, const Fields** child, int depth);
  error_code collect_refs(od::value& v, Fields& f, int depth);
  error_code collect_list(od::value& v, std::vector<const Fields*>& list, int depth);
  error_code collect_includes(od::value& v, Fields& f, int depth);
  error_code handle_object(od::object& o, int depth);
  error_code handle_array(od::array& a, int depth);
  error_code handle_elements(od::value& v, int depth, Fields& f);
  void classify(const Fields& f, int depth);

  void twitter_v1(const Fields& f);
  void twitter_v2(const Fields& f, const Fields* page);
  void jetstream(const Fields& f);
  void post_view(const Fields& f);
  void mastodon(const Fields& f);

  void v1_text(const Fields& f, std::string& out) const;
  void v2_text(const Fields& f, std::string& out) const;
  Post& new_post(PostSource source, const Fields& f);
  void take_post_fields(Post& p, std::string_view time, std::string_view lang,
                        std::string_view author) const;
  bool text_field(od::document& doc);
};

error_code JsonPosts::Impl::collect_child(od::value& v, const Fields** child, int depth) {
  od::object o;
  bool got = false;
  ZB_JSON_TRY(take_object(v, &o, &got));
  if (!got || depth >= kMaxDepth) return SUCCESS;
  Fields& c = take_fields();
  ZB_JSON_TRY(collect(o, c, depth + 1));
  *child = &c;
  return SUCCESS;
}

// referenced_tweets: the retweeted one's id, and its fields when they are
// inline (a flattened tweet).
error_code JsonPosts::Impl::collect_refs(od::value& v, Fields& f, int depth) {
  od::array a;
  bool got = false;
  ZB_JSON_TRY(take_array(v, &a, &got));
  if (!got) return SUCCESS;
  f.s.has_refs = true;
  for (auto item : a) {
    od::value e;
    ZB_JSON_TRY(std::move(item).get(e));
    const Fields* ref = nullptr;
    ZB_JSON_TRY(collect_child(e, &ref, depth));
    if (ref != nullptr && ref->s.type == "retweeted") {
      f.s.ref_retweet_id = ref->s.id;
      if (present(ref->s.text) || present(ref->s.note_text)) f.s.retweeted = ref;
    }
  }
  return SUCCESS;
}

// data / includes.tweets: an array of objects, or one object.
error_code JsonPosts::Impl::collect_list(od::value& v, std::vector<const Fields*>& list,
                                         int depth) {
  od::json_type t;
  ZB_JSON_TRY(v.type().get(t));
  if (t == od::json_type::object) {
    const Fields* c = nullptr;
    ZB_JSON_TRY(collect_child(v, &c, depth));
    if (c) list.push_back(c);
    return SUCCESS;
  }
  od::array a;
  bool got = false;
  ZB_JSON_TRY(take_array(v, &a, &got));
  if (!got) return SUCCESS;
  for (auto item : a) {
    od::value e;
    ZB_JSON_TRY(std::move(item).get(e));
    const Fields* c = nullptr;
    ZB_JSON_TRY(collect_child(e, &c, depth));
    if (c) list.push_back(c);
  }
  return SUCCESS;
}

error_code JsonPosts::Impl::collect_includes(od::value& v, Fields& f, int depth) {
  return each_field(v, [&](std::string_view key, od::field& g) -> error_code {
    if (is(key, "tweets")) return collect_list(g.value(), f.inc_tweets, depth);
    if (!is(key, "users")) return SUCCESS;
    return each_item(g.value(), [&](od::value& e) -> error_code {
      std::string_view id, name;
      ZB_JSON_TRY(each_field(e, [&](std::string_view k, od::field& h) -> error_code {
        if (is(k, "id")) return take_id(h.value(), &id);
        if (is(k, "username")) return take_string(h.value(), &name);
        return SUCCESS;
      }));
      if (present(id) && present(name)) f.inc_users.emplace_back(id, name);
      return SUCCESS;
    });
  });
}

// statuses / posts / feed: each element handled as a value of its own.
error_code JsonPosts::Impl::handle_elements(od::value& v, int depth, Fields& f) {
  od::array a;
  bool got = false;
  ZB_JSON_TRY(take_array(v, &a, &got));
  if (!got) return SUCCESS;
  f.s.wrapper = true;
  for (auto item : a) {
    od::value e;
    ZB_JSON_TRY(std::move(item).get(e));
    od::object o;
    ZB_JSON_TRY(take_object(e, &o, &got));
    if (!got) continue;
    ++f.s.wrapped;
    ZB_JSON_TRY(handle_object(o, depth + 1));
  }
  return SUCCESS;
}

error_code JsonPosts::Impl::collect_field(std::string_view key, od::value& v, Fields& f,
                                          int depth) {
  auto& s = f.s;
  switch (key.empty() ? '\0' : key[0]) {
    case 'i':
      if (is(key, "id_str")) {
        std::string_view id;
        ZB_JSON_TRY(take_string(v, &id));
        if (present(id)) s.id = id, s.id_from_str = true;
      } else if (is(key, "id")) {
        if (!s.id_from_str) ZB_JSON_TRY(take_id(v, &s.id));
      } else if (is(key, "includes") && depth == 0) {
        ZB_JSON_TRY(collect_includes(v, f, depth));
      }
      break;
    case 't':
      if (is(key, "text")) ZB_JSON_TRY(take_string(v, &s.text));
      else if (is(key, "type")) ZB_JSON_TRY(take_string(v, &s.type));
      break;
    case 'f':
      if (is(key, "full_text")) ZB_JSON_TRY(take_string(v, &s.full_text));
      else if (is(key, "feed") && depth < kMaxDepth) ZB_JSON_TRY(handle_elements(v, depth, f));
      else if (is(key, "friends") || is(key, "friends_str")) s.has_notice = true;
      break;
    case 'e':
      if (is(key, "extended_tweet"))
        ZB_JSON_TRY(collect_long_text(v, &s.ext_full_text, f.ext_links));
      else if (is(key, "entities") || is(key, "extended_entities"))
        ZB_JSON_TRY(collect_links(v, f.links));
      else if (is(key, "errors")) s.has_errors = true;
      else if (is(key, "event")) {
        s.has_notice = true;
        ZB_JSON_TRY(take_string(v, &s.event));
      }
      break;
    case 'n':
      if (is(key, "note_tweet")) ZB_JSON_TRY(collect_long_text(v, &s.note_text, f.note_links));
      break;
    case 'c':
      if (is(key, "created_at")) ZB_JSON_TRY(take_string(v, &s.created_at));
      else if (is(key, "content")) ZB_JSON_TRY(take_string(v, &s.content));
      else if (is(key, "commit")) ZB_JSON_TRY(collect_commit(v, f));
      break;
    case 'l':
      if (is(key, "lang")) ZB_JSON_TRY(take_string(v, &s.lang));
      else if (is(key, "language")) ZB_JSON_TRY(take_string(v, &s.language));
      else if (is(key, "limit")) s.has_notice = true;
      break;
    case 'u':
      if (is(key, "user")) ZB_JSON_TRY(collect_person(v, &s.user_name, &s.has_user));
      else if (is(key, "uri")) ZB_JSON_TRY(take_string(v, &s.uri));
      else if (is(key, "username")) ZB_JSON_TRY(take_string(v, &s.own_name));
      else if (is(key, "users")) s.has_users_list = true;
      else if (is(key, "user_withheld")) s.has_notice = true;
      break;
    case 'a':
      if (is(key, "author")) ZB_JSON_TRY(collect_person(v, &s.author_name, &s.has_author));
      else if (is(key, "author_id")) ZB_JSON_TRY(take_id(v, &s.author_id));
      else if (is(key, "account")) ZB_JSON_TRY(collect_person(v, &s.account_acct, &s.has_account));
      else if (is(key, "acct")) ZB_JSON_TRY(take_string(v, &s.own_name));
      break;
    case 'r':
      if (is(key, "retweeted_status") || is(key, "reblog"))
        ZB_JSON_TRY(collect_child(v, &s.retweeted, depth));
      else if (is(key, "referenced_tweets")) ZB_JSON_TRY(collect_refs(v, f, depth));
      else if (is(key, "record")) ZB_JSON_TRY(collect_record(v, f));
      break;
    case 'd':
      if (is(key, "data") && depth == 0) {
        s.has_data = true;
        ZB_JSON_TRY(collect_list(v, f.data, depth));
      } else if (is(key, "did")) {
        ZB_JSON_TRY(take_string(v, &s.did));
      } else if (is(key, "delete")) {
        s.has_delete = true;
      } else if (is(key, "disconnect") || is(key, "direct_message")) {
        s.has_notice = true;
      }
      break;
    case 'k':
      if (is(key, "kind")) ZB_JSON_TRY(take_string(v, &s.kind));
      break;
    case 's':
      if ((is(key, "statuses")) && depth < kMaxDepth) ZB_JSON_TRY(handle_elements(v, depth, f));
      else if (is(key, "screen_name")) ZB_JSON_TRY(take_string(v, &s.own_name));
      else if (is(key, "status")) s.has_status = true;
      else if (is(key, "scrub_geo") || is(key, "status_withheld")) s.has_notice = true;
      break;
    case 'p':
      if (is(key, "posts") && depth < kMaxDepth) {
        ZB_JSON_TRY(handle_elements(v, depth, f));
      } else if (is(key, "post") && depth < kMaxDepth) {
        od::object o;
        bool got = false;
        ZB_JSON_TRY(take_object(v, &o, &got));
        if (got) {
          s.wrapper = true;
          ++s.wrapped;
          ZB_JSON_TRY(handle_object(o, depth + 1));
        }
      }
      break;
    case 'h':
      if (is(key, "handle")) ZB_JSON_TRY(take_string(v, &s.own_name));
      break;
    case 'm':
      if (is(key, "meta")) s.has_meta = true;
      break;
    case 'w':
      if (is(key, "warning")) s.has_notice = true;
      break;
    default: break;
  }
  return SUCCESS;
}

error_code JsonPosts::Impl::collect(od::object& o, Fields& f, int depth) {
  for (auto field : o) {
    od::field g;
    ZB_JSON_TRY(std::move(field).get(g));
    std::string_view key;
    ZB_JSON_TRY(key_of(g, &key));
    ZB_JSON_TRY(collect_field(key, g.value(), f, depth));
  }
  return SUCCESS;
}

error_code JsonPosts::Impl::handle_object(od::object& o, int depth) {
  const size_t mark = pool_used;
  Fields& f = take_fields();
  ZB_JSON_TRY(collect(o, f, depth));
  classify(f, depth);
  pool_used = mark;
  return SUCCESS;
}

error_code JsonPosts::Impl::handle_array(od::array& a, int depth) {
  for (auto item : a) {
    od::value e;
    ZB_JSON_TRY(std::move(item).get(e));
    od::json_type t;
    ZB_JSON_TRY(e.type().get(t));
    if (t == od::json_type::object) {
      od::object o;
      ZB_JSON_TRY(e.get_object().get(o));
      ZB_JSON_TRY(handle_object(o, depth + 1));
    } else if (t == od::json_type::array && depth < kMaxDepth) {
      od::array inner;
      ZB_JSON_TRY(e.get_array().get(inner));
      ZB_JSON_TRY(handle_array(inner, depth + 1));
    } else {
      ++counts.unknown;
      saw_unknown = true;
    }
  }
  return SUCCESS;
}

// The shape, told from the fields the object had; its posts, or the kind
// it was counted as.
void JsonPosts::Impl::classify(const Fields& f, int depth) {
  const auto& s = f.s;
  const bool has_text =
      present(s.text) || present(s.full_text) || present(s.ext_full_text) || present(s.note_text);
  if (s.has_data) {
    for (size_t i = 0; i < f.inc_users.size(); ++i)
      f.user_ids.push_back({f.inc_users[i].first, static_cast<uint32_t>(i)});
    for (size_t i = 0; i < f.inc_tweets.size(); ++i)
      f.tweet_ids.push_back({f.inc_tweets[i]->s.id, static_cast<uint32_t>(i)});
    sort_ids(f.user_ids);
    sort_ids(f.tweet_ids);
    size_t posts = 0;
    for (const Fields* t : f.data) {
      if (present(t->s.text) || present(t->s.note_text)) {
        twitter_v2(*t, &f);
        ++posts;
      } else {
        counts.skip(SkipKind::User);
      }
    }
    if (f.data.empty()) counts.skip(s.has_errors ? SkipKind::Error : SkipKind::Empty);
    (void)posts;
  } else if (s.has_errors) {
    counts.skip(SkipKind::Error);
  } else if (present(s.kind) && present(s.did)) {
    jetstream(f);
  } else if (present(s.content) && s.has_account) {
    mastodon(f);
  } else if (s.has_record && present(s.rec_text) && (present(s.uri) || s.has_author)) {
    post_view(f);
  } else if (s.has_delete) {
    counts.skip(SkipKind::Delete);
  } else if (s.event == "favorite" || s.event == "unfavorite") {
    counts.skip(SkipKind::Like);
  } else if (s.has_notice) {
    counts.skip(SkipKind::Event);
  } else if (s.has_user && has_text) {
    twitter_v1(f);
  } else if ((present(s.author_id) || s.has_refs || s.has_author) && has_text) {
    twitter_v2(f, nullptr);
  } else if (s.wrapper) {
    if (s.wrapped == 0) counts.skip(SkipKind::Empty);
  } else if (s.has_account && present(s.type)) {
    counts.skip(s.type == "favourite" ? SkipKind::Like : SkipKind::Event);
  } else if (s.has_users_list || (present(s.own_name) && !has_text && !present(s.content))) {
    counts.skip(SkipKind::User);
  } else if (s.has_meta) {
    counts.skip(SkipKind::Empty);
  } else {
    ++counts.unknown;
    saw_unknown = true;
    (void)depth;
  }
}

Post& JsonPosts::Impl::new_post(PostSource source, const Fields& f) {
  Post& p = out->add(line);
  p.source = source;
  if (present(f.s.id)) p.id.assign(f.s.id);
  return p;
}

// Time, language and author, for those who asked for them.
void JsonPosts::Impl::take_post_fields(Post& p, std::string_view time, std::string_view lang,
                                       std::string_view author) const {
  if (!options.post_fields) return;
  if (present(time)) p.time = parse_post_time(time);
  p.lang.assign(lang.data(), lang.size());
  p.author.assign(author.data(), author.size());
}

void JsonPosts::Impl::v1_text(const Fields& f, std::string& out) const {
  const bool expand = !options.short_links;
  if (present(f.s.ext_full_text)) append_twitter_text(out, f.s.ext_full_text, f.ext_links, expand);
  else if (present(f.s.full_text)) append_twitter_text(out, f.s.full_text, f.links, expand);
  else append_twitter_text(out, f.s.text, f.links, expand);
}

void JsonPosts::Impl::v2_text(const Fields& f, std::string& out) const {
  const bool expand = !options.short_links;
  if (present(f.s.note_text)) append_twitter_text(out, f.s.note_text, f.note_links, expand);
  else append_twitter_text(out, f.s.text, f.links, expand);
}

void JsonPosts::Impl::twitter_v1(const Fields& f) {
  Post& p = new_post(PostSource::TwitterV1, f);
  take_post_fields(p, f.s.created_at, f.s.lang, f.s.user_name);
  if (const Fields* rt = f.s.retweeted) {
    p.is_retweet = true;
    p.text += "RT @";
    p.text.append(rt->s.user_name);
    p.text += ": ";
    v1_text(*rt, p.text);
  } else {
    v1_text(f, p.text);
  }
  flatten_breaks(p.text);
}

void JsonPosts::Impl::twitter_v2(const Fields& f, const Fields* page) {
  Post& p = new_post(PostSource::TwitterV2, f);
  auto username = [page](std::string_view id) -> std::string_view {
    if (page == nullptr || !present(id)) return {};
    const IdAt* u = find_id(page->user_ids, id);
    return u != nullptr ? page->inc_users[u->at].second : std::string_view();
  };
  if (options.post_fields)
    take_post_fields(p, f.s.created_at, f.s.lang,
                     page ? username(f.s.author_id) : f.s.author_name);
  const Fields* ref = nullptr;
  std::string_view ref_author;
  if (present(f.s.ref_retweet_id)) {
    p.is_retweet = true;
    if (page) {
      if (const IdAt* t = find_id(page->tweet_ids, f.s.ref_retweet_id))
        ref = page->inc_tweets[t->at];
      if (ref) ref_author = username(ref->s.author_id);
    } else if (f.s.retweeted) {
      ref = f.s.retweeted;
      ref_author = ref->s.author_name;
    }
  }
  if (ref != nullptr && present(ref_author) &&
      (present(ref->s.text) || present(ref->s.note_text))) {
    p.text += "RT @";
    p.text.append(ref_author);
    p.text += ": ";
    v2_text(*ref, p.text);
  } else {
    v2_text(f, p.text);
  }
  flatten_breaks(p.text);
}

void JsonPosts::Impl::jetstream(const Fields& f) {
  const auto& s = f.s;
  if (s.kind == "identity") return counts.skip(SkipKind::Identity);
  if (s.kind == "account") return counts.skip(SkipKind::Account);
  if (s.kind != "commit" || !s.has_commit) return counts.skip(SkipKind::Event);
  if (s.collection == "app.bsky.feed.like") return counts.skip(SkipKind::Like);
  if (s.collection == "app.bsky.feed.repost") return counts.skip(SkipKind::Repost);
  if (s.collection != "app.bsky.feed.post") return counts.skip(SkipKind::Record);
  if (s.operation == "delete") return counts.skip(SkipKind::Delete);
  if (s.operation != "create" || !present(s.rec_text)) return counts.skip(SkipKind::Event);
  Post& p = new_post(PostSource::Bluesky, f);
  p.id.assign(s.did);
  p.id += '/';
  p.id.append(s.rkey);
  take_post_fields(p, s.rec_created, s.rec_lang, s.did);
  append_facet_text(p.text, s.rec_text, f.facets, !options.short_links);
  flatten_breaks(p.text);
}

void JsonPosts::Impl::post_view(const Fields& f) {
  const auto& s = f.s;
  Post& p = new_post(PostSource::Bluesky, f);
  // at://DID/COLLECTION/RKEY -> DID/RKEY, as a Jetstream event names it.
  std::string_view uri = s.uri;
  p.id.clear();
  if (uri.substr(0, 5) == "at://") {
    uri.remove_prefix(5);
    const size_t slash = uri.find('/');
    const size_t last = uri.rfind('/');
    if (slash != std::string_view::npos && last > slash) {
      p.id.assign(uri.substr(0, slash));
      p.id += '/';
      p.id.append(uri.substr(last + 1));
    }
  }
  if (p.id.empty() && present(s.uri)) p.id.assign(s.uri);
  take_post_fields(p, s.rec_created, s.rec_lang, s.author_name);
  append_facet_text(p.text, s.rec_text, f.facets, !options.short_links);
  flatten_breaks(p.text);
}

void JsonPosts::Impl::mastodon(const Fields& f) {
  const auto& s = f.s;
  Post& p = new_post(PostSource::Mastodon, f);
  std::string_view lang = s.language;
  if (const Fields* r = s.retweeted) {
    p.is_retweet = true;
    p.text += "RT @";
    p.text.append(r->s.account_acct);
    p.text += ": ";
    append_html_text(p.text, r->s.content);
    if (!present(lang)) lang = r->s.language;
  } else {
    append_html_text(p.text, s.content);
  }
  take_post_fields(p, s.created_at, lang, s.account_acct);
  flatten_breaks(p.text);
}

// A value of no known shape: the string at the path text_field names.
bool JsonPosts::Impl::text_field(od::document& doc) {
  doc.rewind();
  od::object o;
  if (doc.get_object().get(o) != SUCCESS) return false;
  std::string_view path = options.text_field;
  od::value v;
  for (;;) {
    const size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    if (o.find_field_unordered(part).get(v) != SUCCESS) return false;
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
    if (v.get_object().get(o) != SUCCESS) return false;
  }
  std::string_view text;
  if (v.get_string().get(text) != SUCCESS) return false;
  Post& p = out->add(line);
  p.source = PostSource::Field;
  p.text.assign(text);
  flatten_breaks(p.text);
  return true;
}

JsonPosts::JsonPosts(const ReadOptions& options) : impl_(std::make_unique<Impl>(options)) {}
JsonPosts::~JsonPosts() = default;

JsonOutcome JsonPosts::decode(const char* data, size_t len, uint64_t line, PostBatch& out,
                              DecodeCounts& counts) {
  size_t i = 0;
  while (i < len && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
  if (i == len) return JsonOutcome::Blank;
  Impl& m = *impl_;
  m.out = &out;
  m.line = line;
  m.counts.clear();
  m.saw_unknown = false;
  m.pool_used = 0;
  const size_t mark = out.size();
  od::document doc;
  error_code e =
      m.parser.iterate(simdjson::padded_string_view(data, len, len + kJsonPadding)).get(doc);
  bool scalar = false;
  if (e == SUCCESS) {
    od::json_type t;
    e = doc.type().get(t);
    if (e == SUCCESS && t == od::json_type::object) {
      od::object o;
      e = doc.get_object().get(o);
      if (e == SUCCESS) e = m.handle_object(o, 0);
    } else if (e == SUCCESS && t == od::json_type::array) {
      od::array a;
      e = doc.get_array().get(a);
      if (e == SUCCESS) e = m.handle_array(a, 0);
    } else if (e == SUCCESS) {
      scalar = true;
    }
  }
  // Whatever follows the value is no JSON.
  const char* rest = nullptr;
  if (e == SUCCESS && !scalar && doc.current_location().get(rest) == SUCCESS)
    e = simdjson::TRAILING_CONTENT;
  if (e != SUCCESS) {
    out.truncate(mark);
    return JsonOutcome::Invalid;
  }
  if (scalar) {
    ++counts.unknown;
    return JsonOutcome::Unknown;
  }
  if (m.saw_unknown && !m.options.text_field.empty() && m.counts.unknown == 1 &&
      out.size() == mark && m.text_field(doc)) {
    m.counts.unknown = 0;
    m.saw_unknown = false;
  }
  counts.unknown += m.counts.unknown;
  for (size_t k = 0; k < kSkipKinds; ++k) counts.skipped[k] += m.counts.skipped[k];
  return m.saw_unknown ? JsonOutcome::Unknown : JsonOutcome::Posts;
}

#else  // no simdjson in this build: every text is refused before it comes here

struct JsonPosts::Impl {};
JsonPosts::JsonPosts(const ReadOptions&) {}
JsonPosts::~JsonPosts() = default;
JsonOutcome JsonPosts::decode(const char*, size_t, uint64_t, PostBatch&, DecodeCounts&) {
  return JsonOutcome::Invalid;
}

#endif

bool json_available() {
#ifdef ZB_HAVE_SIMDJSON
  return true;
#else
  return false;
#endif
}

}  // namespace zb
