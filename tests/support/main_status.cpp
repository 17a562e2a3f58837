// A program on the library that ends by returning from main through Run:
// it replaces out.dat in its working directory and returns the status its
// one argument names, so the tests see the units closed and the status
// standing as main returned it.
#include <cstdlib>

#include "textrecord/textrecord.hpp"

int main(int argc, char** argv) {
    using namespace textrecord;
    Run run(flipstd_profile);
    (void)connect_unit(20, "out.dat", {.status = "replace"});
    begin_list_write(20);
    list_write_item("replaced");
    end_list_write();
    return argc > 1 ? std::atoi(argv[1]) : 0;
}
