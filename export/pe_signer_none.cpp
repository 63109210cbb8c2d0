// The signer's name needs a certificate parser this build does not link:
// a signed file is reported as signed, without a name.
#include "pe_signature.h"

namespace pe_signature {

std::string signerName(const Bytes&, const Table&) {
    return {};
}

}  // namespace pe_signature
