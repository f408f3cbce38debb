// Owners of crypto provider handles for the XML security objects: the crypto layer's handle
// owners under the names the XML security code uses. Internal to xmlsec/; not installed.
#pragma once

#include <kxsoap/crypto/kxCryptHandle.h>

namespace kx::xmlsecdetail {

using TProviderHandle = TkxProviderHandle;
using THashHandle = TkxHashHandle;
using TKeyHandle = TkxKeyHandle;

}  // namespace kx::xmlsecdetail
