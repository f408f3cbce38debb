// Root type of objects made from a class reference.
#include <kxsoap/crypto/kxConfig.h>

namespace kx {

TkxConfigObject::~TkxConfigObject() = default;

}  // namespace kx
