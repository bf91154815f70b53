#pragma once
// PLACEHOLDER: the message catalogue (to be written by the i18n work).
#include <string>
namespace orvex::i18n {
class Catalogue {
 public:
  std::string tr(const std::string& id) const { return id; }
};
}  // namespace orvex::i18n
