// Image header parse and digest check on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "dfu_program.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DfuProgramHead head;
    std::string hash;
    validateImage(data, size, head, hash, DigestRule::Required);
    validateImage(data, size, head, hash, DigestRule::IfPresent);
    DfuProgram p;
    if (p.setAndCheckProgramDatas(Bytes(data, data + size))) {
        // A valid image keeps the holder's invariant.
        if (p.file_datas_size != size || p.pg_hash_str.size() != 64)
            __builtin_trap();
    }
    return 0;
}
