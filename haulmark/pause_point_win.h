// A pause between a check and the use of what was checked, for the tests of
// a demo-key build to drive: they show that a second process which swaps
// the checked file at that moment cannot get its bytes run.
//
// With the environment variable HM_PAUSE_POINT naming the point ("launcher",
// "installer") and HM_PAUSE_EVENT naming an event pair the test made, the
// program sets the event NAME + ".reached", then waits for NAME + ".go", at
// most 30 s. A build with the real operator key never pauses, whatever its
// environment says.
#pragma once

namespace hm {

void PauseForTests(const wchar_t* point);

}  // namespace hm
