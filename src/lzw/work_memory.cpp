// The heap as the default work memory, and the switch that tests use.
#include "lzw/work_memory.hpp"

#include <new>

namespace zrk {

namespace {

class HeapMemory final : public WorkMemory {
public:
    void* allocate(std::size_t bytes) override { return ::operator new(bytes, std::nothrow); }
    void release(void* block, std::size_t) override { ::operator delete(block); }
};

HeapMemory heap_memory;
WorkMemory* current_memory = &heap_memory;

}  // namespace

WorkMemory& work_memory() { return *current_memory; }

void set_work_memory(WorkMemory* memory) {
    current_memory = memory != nullptr ? memory : &heap_memory;
}

ScopedWorkMemory::ScopedWorkMemory(WorkMemory& memory) : previous_(current_memory) {
    current_memory = &memory;
}

ScopedWorkMemory::~ScopedWorkMemory() { current_memory = previous_; }

}  // namespace zrk
