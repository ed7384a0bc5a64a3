// Reads address 8 and so faults, as a program that dereferences a member of a null pointer does. test-windows.sh
// runs it under wine to show that a fault ends the program at once, with wine's report naming it, instead of
// waiting on wine's crash dialog: the check that the installer's steps rely on to catch a fault.
#include <cstdint>

int main(int argc, char **)
{
    // The address comes from the argument count (1 when run without arguments), so that no compiler sees the
    // fault coming and leaves the read out.
    const auto *member = reinterpret_cast<volatile const int *>(std::uintptr_t(argc) * 8);
    return *member;
}
