/*
 * Checks how credentials are removed from free text, and the texts of EngineError. redact_secrets
 * finds a credential in two ways: by a marker in front of it, such as "key=", "Bearer" or a JSON
 * field name, or by comparing with known secrets that the caller passes. A table covers the first
 * way; separate tests cover the second, the two together and the time taken on a large text. The
 * remaining tests fix the wording of errors and the order of the provider kinds, which other code
 * can then rely on.
 */
#include "zorvel/base/engine_error.hpp"
#include "zorvel/base/redaction.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace zorvel::base {
namespace {

// The views point at string literals, which last for the whole run, so a row can be copied freely
// by the test framework.
struct RedactionCase {
  std::string_view name;
  std::string_view input;
  std::string_view expected;
};

// Needs no state of its own; it only ties the parameter type to the test below.
class RedactionTable : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTable, ReplacesCredentials) {
  const auto& c = GetParam();
  // The row's name is printed on failure because the suite is instantiated without a name
  // generator and shows only an index.
  EXPECT_EQ(redact_secrets(c.input), c.expected) << c.name;
}

// Outside JSON a value runs to white space, "&" or a quote, and that character stays in the text.
// Inside a JSON string it runs to the closing quote, or to the end of the text if there is none. A
// field name matches whole or as a suffix after "_": "session_token" counts, "monkey" and "keys"
// do not. White space is recognised as a decoded character: E3 80 80 is U+3000 and ends a value,
// but E3 80 followed by "b" is ill-formed and stays part of it, as do the overlong forms E0 82 85
// and C0 A0.
INSTANTIATE_TEST_SUITE_P(
    Markers, RedactionTable,
    ::testing::Values(
        RedactionCase{"no marker", "connect failed: timed out", "connect failed: timed out"},
        RedactionCase{"empty", "", ""},
        RedactionCase{"query value ends at ampersand", "GET /ws?key=abc123&lang=en failed",
                      "GET /ws?key=<redacted>&lang=en failed"},
        RedactionCase{"header value loses only its first word", "X-Api-Key: sk-1 was refused",
                      "X-Api-Key: <redacted> was refused"},
        RedactionCase{"double quote stays", "header \"x-api-key: sk-1\" sent", "header \"x-api-key: <redacted>\" sent"},
        RedactionCase{"apostrophe stays", "'Authorization: Bearer tok'", "'Authorization: Bearer <redacted>'"},
        RedactionCase{"marker at end of text", "sent key=", "sent key=<redacted>"},
        RedactionCase{"key= inside a longer name", "url ?api_key=sk-9&x=1", "url ?api_key=<redacted>&x=1"},
        RedactionCase{"two credentials", "key=a1 and key=b2", "key=<redacted> and key=<redacted>"},
        RedactionCase{"tab ends a value", "key=abc\tnext", "key=<redacted>\tnext"},
        RedactionCase{"no-break space ends a value", "key=abc\u00a0next", "key=<redacted>\u00a0next"},
        RedactionCase{"ideographic space ends a value", "key=abc\u3000next", "key=<redacted>\u3000next"},
        RedactionCase{"non-ascii value is skipped whole", "key=\u00e9\u00e9 x", "key=<redacted> x"},
        // Bytes that are no UTF-8 end nothing, not even an overlong form of a white-space character.
        RedactionCase{"ill-formed bytes stay in the value", "key=a\xff\xe3\x80" "b c", "key=<redacted> c"},
        RedactionCase{"overlong next line stays in the value", "key=a\xe0\x82\x85" "b c", "key=<redacted> c"},
        RedactionCase{"overlong space stays in the value", "key=a\xc0\xa0" "b c", "key=<redacted> c"},
        // Letter case no longer matters (the exact-case rule let these through).
        RedactionCase{"header in capitals", "AUTHORIZATION: BEARER tok1 rejected", "AUTHORIZATION: BEARER <redacted> rejected"},
        RedactionCase{"header in lower case", "authorization: bearer tok1", "authorization: bearer <redacted>"},
        RedactionCase{"api key header in capitals", "X-API-KEY: sk-2", "X-API-KEY: <redacted>"},
        RedactionCase{"query name in capitals", "?KEY=zz&a=b", "?KEY=<redacted>&a=b"},
        RedactionCase{"bare bearer", "invalid Bearer eyJhbGciOi.x.y token", "invalid Bearer <redacted> token"},
        RedactionCase{"access token in a query", "wss://h/p?access_token=tt&m=1", "wss://h/p?access_token=<redacted>&m=1"},
        RedactionCase{"json api_key", R"({"error":"bad","api_key":"sk-live-1"})", R"({"error":"bad","api_key":"<redacted>"})"},
        RedactionCase{"json access_token with blanks", R"({"Access_Token" : "abc.def"})", R"({"Access_Token" : "<redacted>"})"},
        RedactionCase{"json name with suffix", R"({"session_token":"s1","n":2})", R"({"session_token":"<redacted>","n":2})"},
        RedactionCase{"escaped json", R"(msg: "{\"api_key\":\"sk-3\"}")", R"(msg: "{\"api_key\":\"<redacted>\"}")"},
        RedactionCase{"json field that is no secret", R"({"monkey":"x","keys":"y"})", R"({"monkey":"x","keys":"y"})"},
        RedactionCase{"json secret name without string value", R"({"token":null})", R"({"token":null})"},
        RedactionCase{"unterminated json value", R"({"api_key":"sk-4)", R"({"api_key":"<redacted>)"}));

TEST(Redaction, KnownSecretsAreReplacedWhereverTheyAppear) {
  // The short secret is a prefix of the long one and comes first in the list. The longest match
  // must win whatever the order, since replacing "sk-abcdef" first would leave "-longer" in the
  // text.
  const std::array<std::string_view, 3> known = {"sk-abcdef", "", "sk-abcdef-longer"};
  EXPECT_EQ(redact_secrets("server said: unknown key sk-abcdef-longer (prefix sk-abcdef)", known),
            "server said: unknown key <redacted> (prefix <redacted>)");
  // Inside a word, and next to a marker whose value covers it already.
  EXPECT_EQ(redact_secrets("xsk-abcdefx key=sk-abcdef&y", known), "x<redacted>x key=<redacted>&y");
  // The empty secret matches nothing.
  EXPECT_EQ(redact_secrets("plain", known), "plain");
}

// A session's own key or token, the one known secret of its service error texts.
TEST(Redaction, OneKnownSecretIsReplacedInOnePass) {
  // Wraps a single credential in the list form that redact_secrets takes, so that these checks use
  // the same path as a longer list.
  const auto redact = [](std::string_view text, std::string_view credential) {
    const std::string_view known[] = {credential};
    return redact_secrets(text, known);
  };
  // In "sk-1sk-1" the second match begins right where the first ends, so the search has to go on
  // directly behind a match.
  EXPECT_EQ(redact("key sk-1 and sk-1sk-1.", "sk-1"), "key <redacted> and <redacted><redacted>.");
  EXPECT_EQ(redact("no secret here", "sk-1"), "no secret here");
  EXPECT_EQ(redact("sk-1", ""), "sk-1");
  // The marker holds no credential that a second match could find.
  EXPECT_EQ(redact("redactedredacted", "redacted"), "<redacted><redacted>");

  // A service error made of the credential over and over, as long as the largest message a
  // provider may send (4 MiB): one replacement after another used to move the rest of the text
  // each time (minutes of the reader thread for a large message).
  const std::string credential = "sk-0123456789abcdef0123456789abcdef";
  // The credential has 35 characters and is added whole until 4194304 bytes are reached. That
  // takes 119838 copies, or 4194330 bytes.
  std::string text;
  while (text.size() < 4 * 1024 * 1024) text += credential;
  // The steady clock is used because a change of the system time cannot distort the measured span.
  const auto started = std::chrono::steady_clock::now();
  const std::string cleaned = redact(text, credential);
  const auto took = std::chrono::steady_clock::now() - started;
  // The division is exact because the text consists of whole credentials, so exactly 119838
  // markers are expected and nothing between them.
  EXPECT_EQ(cleaned.size(), text.size() / credential.size() * kRedactedMarker.size());
  EXPECT_EQ(cleaned.find("sk-"), std::string::npos);
  EXPECT_LT(took, std::chrono::seconds(10));  // about a hundredth of a second; the old way took minutes
}

TEST(Redaction, InputIsLeftUnchanged) {
  const std::string input = "key=abc";
  const auto out = redact_secrets(input);
  EXPECT_EQ(input, "key=abc");
  EXPECT_EQ(out, "key=<redacted>");
}

TEST(EngineError, DisplayAndDebugTexts) {
  struct Case {
    EngineError error;
    EngineErrorKind kind;
    std::string_view text;
    std::string_view debug;
  };
  // Resample, Protocol and Network show their message unchanged as text, and the debug form puts
  // the kind's name around the quoted message. The other two build both texts from their values:
  // 48000 and 16000 give "sample rate 48000 != 16000".
  const Case cases[] = {
      {EngineError::sample_rate_mismatch(48000, 16000), EngineErrorKind::SampleRateMismatch, "sample rate 48000 != 16000",
       "SampleRateMismatch { got: 48000, expected: 16000 }"},
      {EngineError::resample("expected 480 frames x 1 channels, got 479 samples"), EngineErrorKind::Resample,
       "expected 480 frames x 1 channels, got 479 samples", R"(Resample("expected 480 frames x 1 channels, got 479 samples"))"},
      {EngineError::missing_key(ProviderKind::GeminiLiveTranslate), EngineErrorKind::MissingKey,
       "missing api key for GeminiLiveTranslate", "MissingKey(GeminiLiveTranslate)"},
      {EngineError::protocol("gemini reconnect ended"), EngineErrorKind::Protocol, "gemini reconnect ended",
       R"(Protocol("gemini reconnect ended"))"},
      {EngineError::network("provider audio writer closed"), EngineErrorKind::Network, "provider audio writer closed",
       R"(Network("provider audio writer closed"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.text(), c.text);
    // Formatting an error through fmt must give the same words as text(), so log lines and
    // displayed messages agree.
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // Pins the number of the last kind in the table. A kind inserted before Network would shift it
  // and fail here.
  EXPECT_EQ(static_cast<int>(EngineErrorKind::Network), 4);
}

TEST(EngineError, ProviderKindNamesInPickerOrder) {
  // The position in this list is the index that provider_kind_from_index takes, so reordering the
  // kinds changes what a given index means.
  const std::string_view names[] = {"DoubaoAst", "GeminiLiveTranslate", "OpenAiTranslate", "QwenLiveTranslate"};
  for (unsigned i = 0; i < 4; ++i) {
    // This has to stop the test on failure, because the next lines dereference the result.
    ASSERT_TRUE(provider_kind_from_index(i).has_value());
    EXPECT_EQ(provider_kind_name(*provider_kind_from_index(i)), names[i]);
    EXPECT_EQ(EngineError::missing_key(*provider_kind_from_index(i)).text(), fmt::format("missing api key for {}", names[i]));
  }
  // 4 is the first index past the last kind. It must give an empty result instead of wrapping
  // round or falling back to a default.
  EXPECT_FALSE(provider_kind_from_index(4).has_value());
}

}  // namespace
}  // namespace zorvel::base
