// The parts of the signature interface that need no cryptography, built with
// and without libsodium alike.
#include "signing/minisign.h"

namespace rivelo::minisign {

SignaturesUnavailable::SignaturesUnavailable()
    : std::runtime_error("this build of Rivelo cannot check or make signatures (it was built without libsodium)") {}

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
