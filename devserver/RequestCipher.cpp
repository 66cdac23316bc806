/*
 * Turns Base64 request text into plaintext and back, with a key and IV fixed at construction.
 * Decryption decodes the text, runs the cipher over whole blocks, then checks and strips the
 * padding; encryption does the same steps in reverse. Both work on local copies of the key and IV,
 * so calls don't affect one another.
 */
#include "devserver/RequestCipher.h"

// DES is a legacy algorithm in OpenSSL 3: the EVP interface needs the legacy provider,
// while the low-level DES functions work as they are. They are deprecated, not gone.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

namespace devserver {

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}
}  // namespace

RequestCipher::RequestCipher(const std::string& keyText, const std::string& ivHex) {
  // A key text shorter than 8 bytes leaves the rest of `key_` at zero.
  std::memcpy(key_, keyText.data(), std::min<std::size_t>(8, keyText.size()));
  // Takes whole digit pairs only: "0a1" sets the first byte to 10 and leaves the others zero.
  for (std::size_t i = 0; i < 8 && 2 * i + 1 < ivHex.size(); ++i)
    iv_[i] = static_cast<unsigned char>(hexDigit(ivHex[2 * i]) * 16 + hexDigit(ivHex[2 * i + 1]));
}

std::optional<std::string> RequestCipher::base64Decode(const std::string& text) {
  std::string t;
  t.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n' && c != ' ') t.push_back(c);
  if (t.size() % 4 != 0) return std::nullopt;
  if (t.empty()) return std::string();
  std::vector<unsigned char> out(t.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()), static_cast<int>(t.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts 3 bytes for every 4 characters, padding included: "QQ==" gives 3, less
  // 2 for the signs, so 1 byte remains.
  std::size_t pad = 0;
  if (t.size() >= 1 && t[t.size() - 1] == '=') ++pad;
  if (t.size() >= 2 && t[t.size() - 2] == '=') ++pad;
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<std::size_t>(n) - pad);
}

std::string RequestCipher::base64Encode(const std::string& bytes) {
  // The extra byte holds the terminating NUL that EVP_EncodeBlock writes: 5 input bytes need 8
  // characters plus 1.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<std::size_t>(n));
}

std::optional<std::string> RequestCipher::decrypt(const std::string& base64) const {
  auto raw = base64Decode(base64);
  if (!raw || raw->empty() || raw->size() % 8 != 0) return std::nullopt;
  DES_cblock key;
  std::memcpy(key, key_, 8);
  DES_key_schedule ks;
  // The unchecked form accepts key bytes without DES parity, which a key taken from text needn't
  // have.
  DES_set_key_unchecked(&key, &ks);
  DES_cblock iv;
  // DES_ncbc_encrypt overwrites the IV it is given, so it gets a copy and `iv_` stays as the start
  // of every message.
  std::memcpy(iv, iv_, 8);
  std::string out(raw->size(), '\0');
  DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(raw->data()), reinterpret_cast<unsigned char*>(out.data()),
                   static_cast<long>(raw->size()), &ks, &iv, DES_DECRYPT);
  unsigned char pad = static_cast<unsigned char>(out.back());
  if (pad < 1 || pad > 8) return std::nullopt;
  // The output holds at least 8 bytes here, so the subtraction can't wrap. With 16 bytes and a pad
  // of 3, bytes 13 to 15 must each be 3.
  for (std::size_t i = out.size() - pad; i < out.size(); ++i)
    if (static_cast<unsigned char>(out[i]) != pad) return std::nullopt;
  out.resize(out.size() - pad);
  return out;
}

std::string RequestCipher::encrypt(const std::string& plain) const {
  std::string in = plain;
  // Always 1 to 8: 5 bytes get 3 more, while 8 bytes or none get a full block, so decrypt always
  // finds padding to remove.
  std::size_t pad = 8 - in.size() % 8;
  in.append(pad, static_cast<char>(pad));
  DES_cblock key;
  std::memcpy(key, key_, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&key, &ks);
  DES_cblock iv;
  std::memcpy(iv, iv_, 8);
  std::string out(in.size(), '\0');
  DES_ncbc_encrypt(reinterpret_cast<const unsigned char*>(in.data()), reinterpret_cast<unsigned char*>(out.data()),
                   static_cast<long>(in.size()), &ks, &iv, DES_ENCRYPT);
  return base64Encode(out);
}

}  // namespace devserver
