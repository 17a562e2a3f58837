#include "textrecord/textrecord.hpp"

int main() {
    textrecord::Run run(textrecord::flipstd_profile);
    return 0;
}
