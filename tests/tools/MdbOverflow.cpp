// Preloaded into orvane-db by the import test: stands in for libmdb's catalog
// reader with one that recurses until the stack runs out, as libmdb can on a
// damaged file, to show that the tool still ends with its message.
#include <cstddef>

extern "C" void* mdb_read_catalog(void* mdb, int type)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(type);
    // The sum after the call keeps the compiler from turning the recursion into a loop.
    char* deeper = static_cast<char*>(mdb_read_catalog(mdb, type + frame[0]));
    return deeper + frame[1];
}
