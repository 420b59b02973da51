// fuzz-deps: kxo_net
// Any datagram through the Binding response reader, with the transaction id taken from the
// input itself so that the attribute walk is reached.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/StunMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kxo::stun::TransactionId id{};
    if (size >= 20) {
        std::copy(data + 8, data + 20, id.begin());
    }
    const auto mapped = kxo::stun::readBindingResponse(std::span(data, size), id);
    if (mapped && (size < 24 || mapped->address.empty() || mapped->address.size() > 15)) {
        std::abort();
    }
    return 0;
}
