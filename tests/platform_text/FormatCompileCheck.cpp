// Each FORMAT_CASE below must fail to compile: the format disagrees with its arguments.
#include "platform/text/Format.h"

void Use() {
#if FORMAT_CASE == 0
    (void)platform::FormatA("%d", 1); // the control case: compiles
#elif FORMAT_CASE == 1
    (void)platform::FormatA("%d", "text");
#elif FORMAT_CASE == 2
    (void)platform::FormatA("%s", 42);
#elif FORMAT_CASE == 3
    (void)platform::FormatW(u"%s", "narrow where wide is due");
#elif FORMAT_CASE == 4
    (void)platform::FormatA("%d %d", 1);
#elif FORMAT_CASE == 5
    (void)platform::FormatA("%d", 1, 2);
#elif FORMAT_CASE == 6
    (void)platform::FormatA("%q", 1);
#elif FORMAT_CASE == 7
    (void)platform::FormatW(u"%S", u"wide where narrow is due");
#endif
}
