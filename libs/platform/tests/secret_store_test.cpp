/*
 * Checks a store that encrypts bytes under a key file in its own folder, and the rules that choose
 * that folder. Protecting creates the key on first use and returns a blob; unprotecting only reads
 * the key and either gives back the exact bytes or fails with a kind: NoKey, KeyDamaged,
 * Malformed, Rejected or Io. The tests tell these kinds apart, so many of them first set up
 * everything except the one condition under test. State lives on disk: two store objects on the
 * same folder share a key, two folders do not.
 */
#include "zorvel/platform/secret_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace zorvel::platform {
namespace {

namespace fs = std::filesystem;

SecretBytes bytes_of(std::string_view text) { return SecretBytes(text.begin(), text.end()); }

// A file that cannot be opened reads as empty, the same as an empty file.
SecretBytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return SecretBytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const SecretBytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Looks at the entry itself, not at what a link leads to. The mask also keeps the setuid, setgid
// and sticky bits, so comparing with 0700 fails if one of them is set.
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Every test works in its own temporary folder; nothing touches the real home.
class SecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvel-secret-XXXXXX").string();
    // mkdtemp writes the chosen name into `pattern` itself, so `root_` may be set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(SecretStoreTest, RoundTripsAnyBytesAndHidesThem) {
  const SecretStore store(root_ / "keys");
  std::string large(1 << 20, '\0');
  // Steps of 7 run through all 256 byte values before repeating: 3, 10, 17, and so on to 255 at i
  // = 36, then 262, which wraps to 6.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + 3);
  const std::vector<SecretBytes> inputs = {
      {}, bytes_of("doubao = \"sk-live-0123456789\"\n"), SecretBytes{0, 0, 255, 0, 1}, bytes_of(large)};
  for (const auto& plain : inputs) {
    const auto blob = store.protect(plain);
    ASSERT_TRUE(blob) << blob.error().message();
    // Looks for the first 8 bytes of the input. The empty and the 5-byte input are skipped: an
    // empty sequence is found in any blob, and a very short one could turn up by chance.
    if (plain.size() > 8) {
      EXPECT_EQ(std::search(blob->begin(), blob->end(), plain.begin(), plain.begin() + 8), blob->end())
          << "plaintext visible in the blob";
    }
    const auto back = store.unprotect(*blob);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, plain);
  }
  // A fresh nonce every time: the same input never gives the same blob.
  EXPECT_NE(*store.protect(bytes_of("same")), *store.protect(bytes_of("same")));
}

TEST_F(SecretStoreTest, KeyIsCreatedPrivatelyAndOnlyWhenProtecting) {
  const SecretStore maker(root_ / "maker");
  // A genuine blob from another store, so that the refusal below can only come from the missing
  // key.
  const auto blob = maker.protect(bytes_of("secret"));
  ASSERT_TRUE(blob);

  // Unprotecting with no key fails as for another user, and creates nothing.
  const SecretStore fresh(root_ / "data" / "Zorvel");
  const auto refused = fresh.unprotect(*blob);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, SecretErrorKind::NoKey);
  // Checks the parent as well: a failed unprotect must not even start building the path.
  EXPECT_FALSE(fs::exists(root_ / "data"));

  // Protecting creates the folder and its missing parents (0700) and the key file (0600).
  ASSERT_TRUE(fresh.protect(bytes_of("x")));
  EXPECT_EQ(mode_of(root_ / "data"), 0700u);
  EXPECT_EQ(mode_of(fresh.key_folder()), 0700u);
  EXPECT_EQ(mode_of(fresh.key_file()), 0600u);
  const auto key = read_file(fresh.key_file());
  EXPECT_EQ(key.size(), 32u);
  // Comparing the whole listing shows that creating the key left no second file beside it.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(fresh.key_folder()), {}),
            std::vector<fs::path>{fresh.key_file()});

  // Later protections reuse the key.
  ASSERT_TRUE(fresh.protect(bytes_of("y")));
  EXPECT_EQ(read_file(fresh.key_file()), key);
}

TEST_F(SecretStoreTest, AlteredBlobsAreRefused) {
  const SecretStore store(root_ / "keys");
  const SecretBytes blob = *store.protect(bytes_of("gemini = \"AIza-example\""));
  // Offset 17, the first byte of ciphertext: bytes 0 to 3 are the magic, 4 the version and 5 to 16
  // the nonce.
  const std::size_t body = 4 + 1 + 12;  // magic, version, nonce

  struct Case {
    const char* what;
    std::function<void(SecretBytes&)> change;
    SecretErrorKind expected;
  };
  // Malformed is for blobs whose header or length already rules them out; Rejected is for
  // well-formed ones that fail authentication. Cutting or adding one byte leaves the header
  // intact, so it ends as Rejected, while 5 bytes are too few to be a blob.
  const std::vector<Case> cases = {
      {"magic", [](SecretBytes& b) { b[0] ^= 0x01; }, SecretErrorKind::Malformed},
      {"version", [](SecretBytes& b) { b[4] = 2; }, SecretErrorKind::Malformed},
      {"nonce", [](SecretBytes& b) { b[5] ^= 0x80; }, SecretErrorKind::Rejected},
      {"ciphertext", [&](SecretBytes& b) { b[body + 3] ^= 0x01; }, SecretErrorKind::Rejected},
      {"tag", [](SecretBytes& b) { b.back() ^= 0x01; }, SecretErrorKind::Rejected},
      {"one byte cut", [](SecretBytes& b) { b.pop_back(); }, SecretErrorKind::Rejected},
      {"one byte added", [](SecretBytes& b) { b.push_back(0); }, SecretErrorKind::Rejected},
      {"header only", [](SecretBytes& b) { b.resize(5); }, SecretErrorKind::Malformed},
      {"empty", [](SecretBytes& b) { b.clear(); }, SecretErrorKind::Malformed},
      {"plain text", [](SecretBytes& b) { b = bytes_of("doubao = \"sk-plain-text-credential\""); },
       SecretErrorKind::Malformed},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that changes do not add up.
    SecretBytes changed = blob;
    c.change(changed);
    const auto result = store.unprotect(changed);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error().kind, c.expected) << c.what;
  }
  // The untouched blob still opens, so the refusals above came from the changes and not from the
  // store.
  EXPECT_TRUE(store.unprotect(blob));
}

TEST_F(SecretStoreTest, BlobOfAnotherKeyFailsLikeAnotherUser) {
  const SecretStore alice(root_ / "alice");
  const SecretStore bob(root_ / "bob");
  const SecretBytes blob = *alice.protect(bytes_of("qwen = \"sk-alice\""));
  // Gives bob a key of his own. Without it the next call would end in NoKey instead of Rejected.
  ASSERT_TRUE(bob.protect(bytes_of("bob's own")));

  const auto other = bob.unprotect(blob);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, SecretErrorKind::Rejected);

  // A key that was removed and then recreated is another key: the old blob stays closed.
  fs::remove(alice.key_file());
  // With the file gone the same store object reports NoKey, so it does not go on using a key from
  // its earlier call.
  const auto gone = alice.unprotect(blob);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, SecretErrorKind::NoKey);
  ASSERT_TRUE(alice.protect(bytes_of("new key")));
  ASSERT_FALSE(alice.unprotect(blob));
  EXPECT_EQ(alice.unprotect(blob).error().kind, SecretErrorKind::Rejected);
}

TEST_F(SecretStoreTest, DamagedKeyFileIsNeverReplaced) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& key_file)> plant;
    SecretErrorKind expected;
  };
  const fs::path real_key = root_ / "real.key";
  // Has the valid length of 32 bytes, so the link case can fail only because the key file is a
  // link.
  write_file(real_key, SecretBytes(32, 7));
  const std::vector<Case> cases = {
      {"short", [](const fs::path& f) { write_file(f, SecretBytes(31, 1)); }, SecretErrorKind::KeyDamaged},
      {"long", [](const fs::path& f) { write_file(f, SecretBytes(33, 1)); }, SecretErrorKind::KeyDamaged},
      {"empty", [](const fs::path& f) { write_file(f, {}); }, SecretErrorKind::KeyDamaged},
      {"folder", [](const fs::path& f) { fs::create_directory(f); }, SecretErrorKind::KeyDamaged},
      {"symbolic link", [&](const fs::path& f) { fs::create_symlink(real_key, f); }, SecretErrorKind::KeyDamaged},
  };
  int n = 0;
  for (const auto& c : cases) {
    const SecretStore store(root_ / ("case" + std::to_string(n++)));
    // The folder has to exist before the store is used, so that the planted entry is what it finds
    // in place of a key.
    fs::create_directories(store.key_folder());
    c.plant(store.key_file());
    // symlink_status does not follow links, so for the folder and the link `before` stays empty
    // and the comparison at the end of the loop is skipped.
    const auto before = fs::is_regular_file(fs::symlink_status(store.key_file())) ? read_file(store.key_file())
                                                                                  : SecretBytes{};
    const auto protect = store.protect(bytes_of("x"));
    ASSERT_FALSE(protect) << c.what;
    EXPECT_EQ(protect.error().kind, c.expected) << c.what;
    // Made by an intact store, so that the error must come from the damaged key file and not from
    // the blob.
    const SecretBytes some_blob = *SecretStore(root_ / "other").protect(bytes_of("y"));
    const auto unprotect = store.unprotect(some_blob);
    ASSERT_FALSE(unprotect) << c.what;
    EXPECT_EQ(unprotect.error().kind, c.expected) << c.what;
    if (fs::is_regular_file(fs::symlink_status(store.key_file()))) {
      EXPECT_EQ(read_file(store.key_file()), before) << c.what;
    }
  }
  // The link's target must be untouched too: protecting may not write through the link.
  EXPECT_EQ(read_file(real_key), SecretBytes(32, 7));
}

TEST_F(SecretStoreTest, KeyFolderBlockedByAFileIsAnIoError) {
  write_file(root_ / "blocked", bytes_of("a file where the folder should be"));
  // The file stands first in place of the key folder itself, then in place of its parent; both
  // must report the same system error.
  for (const auto& folder : {root_ / "blocked", root_ / "blocked" / "Zorvel"}) {
    const SecretStore store(folder);
    const auto result = store.protect(bytes_of("x"));
    ASSERT_FALSE(result) << folder;
    EXPECT_EQ(result.error().kind, SecretErrorKind::Io) << folder;
    EXPECT_EQ(result.error().os_error, ENOTDIR) << folder;
    EXPECT_NE(result.error().message().find("os error"), std::string::npos);
  }
}

TEST_F(SecretStoreTest, ConcurrentFirstProtectionsShareOneKey) {
  // The race exists only while there is no key, so each round starts on a new folder.
  for (int round = 0; round < 5; ++round) {
    const SecretStore store(root_ / ("round" + std::to_string(round)));
    constexpr int kThreads = 8;
    // Sized before the threads start: each one writes only its own element, so no lock is needed
    // and nothing is reallocated.
    std::vector<SecretBytes> blobs(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // `t` is captured by value because the loop goes on changing it; the other captures outlive
      // the threads, which are joined in the same round.
      threads.emplace_back([&, t] {
        // Each thread has its own store object, as separate processes would.
        const SecretStore mine(store.key_folder());
        auto blob = mine.protect(bytes_of("thread " + std::to_string(t)));
        // A failed protect leaves the blob empty, which then shows up as a failed unprotect on the
        // main thread.
        if (blob) blobs[t] = std::move(*blob);
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
      // Opens every blob with the one key left on disk. A thread that had encrypted with a key of
      // its own, later replaced by another's, would fail here.
      const auto back = store.unprotect(blobs[t]);
      ASSERT_TRUE(back) << "round " << round << " thread " << t << ": " << back.error().message();
      EXPECT_EQ(*back, bytes_of("thread " + std::to_string(t)));
    }
    // Only the key remains: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.key_folder()), {}), 1);
  }
}

TEST(SecretKeyFolder, FollowsTheXdgRules) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> account_home;
    std::optional<fs::path> expected;
  };
  // The order is XDG_DATA_HOME, then HOME, then the account's home. An empty or relative value
  // counts as unset: "relative/data" falls through to /home/u, and a relative HOME with no account
  // home gives no folder at all.
  const std::vector<Case> cases = {
      {{{"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/u"}}, "/etc-home", "/xdg/data/Zorvel"},
      {{{"HOME", "/home/u"}}, "/etc-home", "/home/u/.local/share/Zorvel"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, std::nullopt, "/home/u/.local/share/Zorvel"},
      {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/u"}}, std::nullopt, "/home/u/.local/share/Zorvel"},
      {{{"HOME", ""}}, "/etc-home", "/etc-home/.local/share/Zorvel"},
      {{{"HOME", "relative"}}, std::nullopt, std::nullopt},
      {{}, "/etc-home", "/etc-home/.local/share/Zorvel"},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Keeps "unset" (no value) apart from "set but empty" (an empty string), so that the function
    // under test has to handle both.
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
      const auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(secret_key_folder_from(env, c.account_home), c.expected)
        << (c.expected ? c.expected->string() : "none");
  }
}

}  // namespace
}  // namespace zorvel::platform
