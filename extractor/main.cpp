#include "textrecord/textrecord.hpp"

int main() {
    textrecord::start_run(textrecord::cellseries_profile);
    textrecord::stop_run();
}
