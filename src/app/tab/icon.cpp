#include <openssl/evp.h>

#include <string>
#include <vector>

#include "app/tab/host_tab.hpp"

namespace quarnel::app::tab {

std::string icon_data_uri(std::string_view svg) {
  // EVP_EncodeBlock writes standard Base64 with padding and no line breaks, plus a NUL.
  std::vector<unsigned char> encoded(4 * ((svg.size() + 2) / 3) + 1);
  const int length =
      EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(svg.data()),
                      static_cast<int>(svg.size()));
  std::string uri = "data:image/svg+xml;base64,";
  uri.append(reinterpret_cast<const char*>(encoded.data()),
             static_cast<std::size_t>(length < 0 ? 0 : length));
  return uri;
}

}  // namespace quarnel::app::tab
