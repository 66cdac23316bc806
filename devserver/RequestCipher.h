#pragma once
// The server side of the request cipher: single DES in CBC mode with PKCS#7 padding,
// carried as standard Base64 text. Written on OpenSSL directly and independently of
// the client's cipher, so each checks the other.

#include <optional>
#include <string>

namespace devserver {

class RequestCipher {
 public:
  // keyText: its first 8 bytes are the DES key (the text is not Base64-decoded).
  // ivHex: 16 hexadecimal digits, the 8 IV bytes in memory order.
  RequestCipher(const std::string& keyText, const std::string& ivHex);

  // Base64 text -> plaintext; nothing when the Base64, the block length or the
  // padding is wrong.
  std::optional<std::string> decrypt(const std::string& base64) const;
  // plaintext -> Base64 text (used by tests and benchmarks to build requests).
  std::string encrypt(const std::string& plain) const;

  static std::optional<std::string> base64Decode(const std::string& text);
  static std::string base64Encode(const std::string& bytes);

 private:
  unsigned char key_[8] = {0};
  unsigned char iv_[8] = {0};
};

}  // namespace devserver
