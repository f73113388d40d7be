// The bytes an editor of a block parameter hands to the parameter: the
// editor's own block at the front, followed by whatever further bytes a
// larger parameter came with, carried as they were. The receiver reads the
// parameter's whole capacity, so it never reads past this buffer, and a
// larger block loses nothing the editor does not know.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct params_Info;

class QV_BlockBuffer
{
public:
    explicit QV_BlockBuffer(size_t blockSize) : blockSize(blockSize), bytes(blockSize, 0) {}

    // The parameter's capacity in bytes: 0 for a broken record, at most
    // 1 MiB (no block of any edition comes near it).
    static size_t capacityOf(const params_Info* parameter);

    // Whether a value handed to the editor is its own buffer coming back.
    bool isOwn(const void* value) const { return value == bytes.data(); }
    // Keeps a received value of the parameter; answers how many of its
    // bytes belong to the editor's block: min(capacity, block size).
    size_t take(const params_Info* parameter, const void* value);
    // Puts the editor's block at the front; answers the bytes to send.
    const void* wrap(const void* block);

private:
    size_t blockSize;
    std::vector<uint8_t> bytes;
};
