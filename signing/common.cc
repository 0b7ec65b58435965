// The parts of the signature interface that need no cryptography, built with
// and without libsodium alike.
#include "signing/minisign.h"

#include <string>

#include "platform/messages.h"

namespace rivelo::minisign {

SignaturesUnavailable::SignaturesUnavailable()
    : std::runtime_error(std::string(msg::kSignaturesUnavailable)) {}

std::string KeyIdText(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 15];
  }
  return text;
}

}  // namespace rivelo::minisign
