// Where the decompression layer gets its memory: stream records and buffers,
// the dictionary. The default is the heap; tests install their own to show the
// small-buffer path and the "no memory" path without exhausting the machine.
#pragma once

#include <cstddef>

namespace zrk {

class WorkMemory {
public:
    virtual ~WorkMemory() = default;
    // A block of `bytes` bytes, suitably aligned for any object; null when
    // there is none.
    virtual void* allocate(std::size_t bytes) = 0;
    virtual void release(void* block, std::size_t bytes) = 0;
};

// The memory in use now (the heap unless a test installed another).
WorkMemory& work_memory();
void set_work_memory(WorkMemory* memory);  // nullptr: the heap

class ScopedWorkMemory {
public:
    explicit ScopedWorkMemory(WorkMemory& memory);
    ~ScopedWorkMemory();
    ScopedWorkMemory(const ScopedWorkMemory&) = delete;
    ScopedWorkMemory& operator=(const ScopedWorkMemory&) = delete;

private:
    WorkMemory* previous_;
};

}  // namespace zrk
