// Linux protection of secrets at rest: AES-256-GCM under a per-user random key kept in a file.

#include "zorvel/platform/secret_store.hpp"

#include "zorvel/base/hex.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace zorvel::platform {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'Z', 'R', 'V', 'S'};
constexpr std::uint8_t kVersion = 1;
// 4 + 1 = 5 bytes, stored in clear but covered by the tag.
constexpr std::size_t kHeaderSize = kMagic.size() + 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kKeySize = 32;
// A blob is magic, version, nonce, ciphertext, tag: 5 + 12 + 16 = 33 bytes more than the secret.
// For a secret of 10 bytes the blob has 43, with the nonce at 5, the ciphertext at 17 and the tag
// at 27. Changing any of these sizes makes stored blobs unreadable unless kVersion tells the
// layouts apart.
constexpr std::size_t kOverhead = kHeaderSize + kNonceSize + kTagSize;
constexpr const char* kKeyFileName = "protection.key";

// Holds key material and wipes it when it goes away.
struct Key {
  std::array<std::uint8_t, kKeySize> bytes{};
  Key() = default;
  // Not copyable, so the key is handed on by reference and the destructor wipes the one object
  // that holds it, also after a read that stopped halfway.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Converts to the std::expected of any caller here; os_error stays 0 where no errno belongs to the
// failure.
std::unexpected<SecretError> fail(SecretErrorKind kind, int os_error = 0) {
  return std::unexpected(SecretError{kind, os_error});
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// `ctx` is null when the allocation fails; encrypt and decrypt test it before the first use.
struct CipherCtx {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx{EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free};
};

// mkdir -p, mode 0700 for every folder it creates.
int make_folders(std::filesystem::path folder) {
  // "/a/b/" has no filename and its parent_path is "/a/b", so dropping the slash first makes each
  // recursion climb by a real folder.
  if (!folder.has_filename()) folder = folder.parent_path();
  if (folder.empty()) return 0;
  if (::mkdir(folder.c_str(), 0700) == 0) return 0;
  int err = errno;
  // With only "/h" present, "/h/a/b" fails with ENOENT, the recursion makes "/h/a", and the second
  // mkdir makes "b". A path that is its own parent ends the climb.
  if (err == ENOENT) {
    const auto parent = folder.parent_path();
    if (parent.empty() || parent == folder) return err;
    if (const int parent_err = make_folders(parent); parent_err != 0) return parent_err;
    if (::mkdir(folder.c_str(), 0700) == 0) return 0;
    err = errno;
  }
  if (err != EEXIST) return err;
  // EEXIST may come from an older folder, a concurrent creator or a plain file. stat follows
  // links, so a link to a folder passes and a file gives ENOTDIR.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Makes a new name in the folder last through a crash; syncing the file alone covers its contents,
// not its entry. Best effort: failures are not reported.
void sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// write may take less than asked: of 32 bytes it may take 20, and the next turn sends the other
// 12. On false, errno still holds the cause for the caller.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the key; kind NoKey when the key file (or its folder) does not exist.
std::expected<void, SecretError> read_key(const std::filesystem::path& file, Key& key) {
  // O_NOFOLLOW turns a link in the last place of the path into ELOOP, and O_NONBLOCK keeps the
  // open from hanging on a FIFO, which the type check below then turns away.
  const int raw = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (raw < 0) {
    const int err = errno;
    if (err == ENOENT) return fail(SecretErrorKind::NoKey);
    if (err == ELOOP) return fail(SecretErrorKind::KeyDamaged);  // a symbolic link is no key
    return fail(SecretErrorKind::Io, err);
  }
  Fd fd(raw);
  struct stat st {};
  // Asked of the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(fd.get(), &st) != 0) return fail(SecretErrorKind::Io, errno);
  if (!S_ISREG(st.st_mode) || st.st_size != static_cast<off_t>(kKeySize)) {
    return fail(SecretErrorKind::KeyDamaged);
  }
  std::size_t got = 0;
  while (got < kKeySize) {
    const ssize_t n = ::read(fd.get(), key.bytes.data() + got, kKeySize - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(SecretErrorKind::Io, errno);
    }
    // End of file before 32 bytes: the file shrank after the size check.
    if (n == 0) return fail(SecretErrorKind::KeyDamaged);
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// Creates a new random key under the key file's name unless one appears there first. The key is
// written whole to a private temporary file and then linked to its name, so no reader ever sees a
// partial key and two creators never both succeed: the loser returns success without a key and
// reads the winner's.
std::expected<bool, SecretError> try_create_key(const std::filesystem::path& folder,
                                                const std::filesystem::path& file) {
  if (const int err = make_folders(folder); err != 0) return fail(SecretErrorKind::Io, err);

  Key fresh;
  // Random part of the temporary name, next to the process id; it keeps threads of one process and
  // leftovers of earlier runs from meeting on one name, and O_EXCL refuses if they still do.
  std::array<std::uint8_t, 8> tag{};
  if (RAND_bytes(fresh.bytes.data(), static_cast<int>(fresh.bytes.size())) != 1 ||
      RAND_bytes(tag.data(), static_cast<int>(tag.size())) != 1) {
    return fail(SecretErrorKind::Crypto);
  }
  const std::string suffix = base::hex_encode(tag);
  const auto temp = folder / fmt::format("{}.{}.{}.tmp", kKeyFileName, ::getpid(), suffix);

  const int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (raw < 0) return fail(SecretErrorKind::Io, errno);
  {
    Fd fd(raw);
    // The umask can take bits off the mode given to open; fchmod sets exactly 0600. The fsync
    // comes before the link, so the final name never points at a key that is not yet on disk.
    if (::fchmod(fd.get(), 0600) != 0 || !write_all(fd.get(), fresh.bytes.data(), kKeySize) ||
        ::fsync(fd.get()) != 0) {
      // Saved first, since unlink and the closing of the descriptor can change errno.
      const int err = errno;
      ::unlink(temp.c_str());
      return fail(SecretErrorKind::Io, err);
    }
  }
  // link fails with EEXIST where rename would replace the file, and with it a key that another
  // process may already have encrypted under. The temporary name goes in both cases; a linked key
  // lives on under its final name.
  const int linked = ::link(temp.c_str(), file.c_str());
  const int link_err = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    if (link_err == EEXIST) return false;
    return fail(SecretErrorKind::Io, link_err);
  }
  sync_folder(folder);
  return true;
}

std::expected<void, SecretError> read_or_create_key(const std::filesystem::path& folder,
                                                    const std::filesystem::path& file, Key& key) {
  // Usually at most two turns: read finds no key, one is created here or elsewhere, the second
  // read gets it. Only NoKey leads to creation; a damaged or unreadable key file is reported and
  // left as it is, because a new key could not open the blobs made with the old one.
  for (;;) {
    auto read = read_key(file, key);
    if (read || read.error().kind != SecretErrorKind::NoKey) return read;
    auto created = try_create_key(folder, file);
    if (!created) return std::unexpected(created.error());
    // Whether this call or a concurrent one made it, the key on disk is the one to use.
  }
}

// Feeds `size` bytes through the cipher in pieces that fit its int length.
bool cipher_update(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t* in, std::size_t size,
                   std::uint8_t* out) {
  while (size > 0) {
    // INT_MAX / 2 is 1,073,741,823, so 2,500,000,000 bytes go in three pieces, the last of
    // 352,516,354. A size of 0 makes no call at all, which matters because a null output pointer
    // would make OpenSSL take the input as additional data.
    const int piece = static_cast<int>(std::min<std::size_t>(size, INT_MAX / 2));
    int written = 0;
    const int ok = encrypt ? EVP_EncryptUpdate(ctx, out, &written, in, piece)
                           : EVP_DecryptUpdate(ctx, out, &written, in, piece);
    if (ok != 1) return false;
    in += piece;
    out += written;
    size -= static_cast<std::size_t>(piece);
  }
  return true;
}

std::expected<SecretBytes, SecretError> encrypt(const Key& key, std::span<const std::uint8_t> plain) {
  SecretBytes blob(kOverhead + plain.size());
  std::copy(kMagic.begin(), kMagic.end(), blob.begin());
  blob[kMagic.size()] = kVersion;
  std::uint8_t* nonce = blob.data() + kHeaderSize;
  std::uint8_t* body = nonce + kNonceSize;
  std::uint8_t* tag = body + plain.size();
  // A new nonce for every blob: under one key, GCM loses its protection if a nonce comes twice.
  if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return fail(SecretErrorKind::Crypto);

  CipherCtx c;
  int ignored = 0;
  // The order is fixed: choose the cipher, set the nonce length, then give key and nonce. The
  // update with a null output feeds the 5 header bytes as additional data, so they are
  // authenticated but not encrypted. The tag can be fetched only after the final call, which
  // writes no bytes in GCM mode, so `tag` serves as its output pointer.
  if (!c.ctx || EVP_EncryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(c.ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(c.ctx.get(), nullptr, &ignored, blob.data(), kHeaderSize) != 1 ||
      !cipher_update(c.ctx.get(), true, plain.data(), plain.size(), body) ||
      EVP_EncryptFinal_ex(c.ctx.get(), tag, &ignored) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) {
    return fail(SecretErrorKind::Crypto);
  }
  return blob;
}

// `blob` must hold at least kOverhead bytes, or body_size wraps around; unprotect checks that
// first. A blob of 43 bytes gives a body of 10.
std::expected<SecretBytes, SecretError> decrypt(const Key& key, std::span<const std::uint8_t> blob) {
  const std::uint8_t* nonce = blob.data() + kHeaderSize;
  const std::uint8_t* body = nonce + kNonceSize;
  const std::size_t body_size = blob.size() - kOverhead;
  // Copied because the control call takes a non-const pointer, while the blob is read-only.
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy_n(body + body_size, kTagSize, tag.begin());

  SecretBytes plain(body_size);
  CipherCtx c;
  int ignored = 0;
  // Mirrors the steps in encrypt, with the same header as additional data. The expected tag is set
  // before the final call, which does the comparing; until then the bytes in `plain` are
  // unverified.
  if (!c.ctx || EVP_DecryptInit_ex(c.ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(c.ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(c.ctx.get(), nullptr, &ignored, blob.data(), kHeaderSize) != 1 ||
      !cipher_update(c.ctx.get(), false, body, body_size, plain.data()) ||
      EVP_CIPHER_CTX_ctrl(c.ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(SecretErrorKind::Crypto);
  }
  std::uint8_t final_block[16];
  // The tag does not match: another key, or a change in the header, nonce, ciphertext or tag. That
  // is Rejected, while Crypto stands for a failing library call.
  if (EVP_DecryptFinal_ex(c.ctx.get(), final_block, &ignored) != 1) {
    // Unauthenticated output is wiped and never handed out.
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(SecretErrorKind::Rejected);
  }
  return plain;
}

std::optional<std::filesystem::path> password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size.
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user has no entry, so both are tested. The
  // strings of `entry` lie in `buffer`; the returned path copies the folder before the buffer
  // goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

SecretStore::SecretStore(std::filesystem::path key_folder) : key_folder_(std::move(key_folder)) {}

std::filesystem::path SecretStore::key_file() const { return key_folder_ / kKeyFileName; }

std::expected<SecretBytes, SecretError> SecretStore::protect(std::span<const std::uint8_t> plain) const {
  // Checked before the key is touched, so a secret that is too large never creates a key file.
  if (plain.size() > kMaxSecretSize) return fail(SecretErrorKind::TooLarge);
  try {
    Key key;
    if (auto got = read_or_create_key(key_folder_, key_file(), key); !got) {
      return std::unexpected(got.error());
    }
    return encrypt(key, plain);
  } catch (const std::bad_alloc&) {
    // Running out of memory is returned like other errors instead of leaving as an exception; the
    // key is wiped while the stack unwinds.
    return fail(SecretErrorKind::Io, ENOMEM);
  }
}

std::expected<SecretBytes, SecretError> SecretStore::unprotect(std::span<const std::uint8_t> blob) const {
  // The size test comes first and keeps the magic and version reads in range. The smallest blob
  // that passes has 33 bytes and holds an empty secret.
  if (blob.size() < kOverhead || !std::equal(kMagic.begin(), kMagic.end(), blob.begin()) ||
      blob[kMagic.size()] != kVersion) {
    return fail(SecretErrorKind::Malformed);
  }
  try {
    Key key;
    // Reads only, never creates: a fresh key could not open an existing blob, so a missing key is
    // reported as NoKey.
    if (auto got = read_key(key_file(), key); !got) return std::unexpected(got.error());
    return decrypt(key, blob);
  } catch (const std::bad_alloc&) {
    return fail(SecretErrorKind::Io, ENOMEM);
  }
}

// The home from `env` wins; `account_home` steps in only when that is missing, and only if
// absolute. This works out a path and creates nothing; the folder is made when the first key is
// written.
std::optional<std::filesystem::path> secret_key_folder_from(
    const EnvLookup& env, const std::optional<std::filesystem::path>& account_home) {
  std::optional<std::filesystem::path> home = absolute_home(env);
  if (!home && account_home && account_home->is_absolute()) home = account_home;
  auto data = user_folder(UserFolder::Data, env, home);
  if (!data) return std::nullopt;
  return *data / "Zorvel";
}

std::expected<std::filesystem::path, SecretError> secret_key_folder() {
  try {
    const EnvLookup env = process_environment();
    std::optional<std::filesystem::path> folder = secret_key_folder_from(env, std::nullopt);
    // The password database is asked only when the environment alone gives no folder. Both tries
    // use the same `env`.
    if (!folder) folder = secret_key_folder_from(env, password_database_home());
    if (!folder) return fail(SecretErrorKind::NoKeyFolder);
    return *folder;
  } catch (const std::bad_alloc&) {
    return fail(SecretErrorKind::Io, ENOMEM);
  }
}

std::expected<SecretBytes, SecretError> dpapi_protect(std::span<const std::uint8_t> plain) {
  // Tested again in protect; here it makes TooLarge come before any error about the folder.
  if (plain.size() > kMaxSecretSize) return fail(SecretErrorKind::TooLarge);
  auto folder = secret_key_folder();
  if (!folder) return std::unexpected(folder.error());
  // The store lives for this one call, so folder and key are looked up anew each time and no key
  // stays in memory between calls.
  return SecretStore(*folder).protect(plain);
}

std::expected<SecretBytes, SecretError> dpapi_unprotect(std::span<const std::uint8_t> blob) {
  auto folder = secret_key_folder();
  // A missing folder is reported before the blob is looked at, so even a malformed blob gives the
  // folder's error here.
  if (!folder) return std::unexpected(folder.error());
  return SecretStore(*folder).unprotect(blob);
}

}  // namespace zorvel::platform
