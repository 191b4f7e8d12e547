/*
 * Gives a pause record its stored form: four numbered fields, none marked protected, so the
 * adapter takes no protector.
 */
#include "models/callPause.h"

namespace tuvek {

CallPauseAdapter::CallPauseAdapter()
    : TableCodec(kTypeId, "CallPause",
                 {
                     field(0, "since", &CallPause::since),
                     field(1, "until", &CallPause::until),
                     field(2, "refusals", &CallPause::refusals),
                     field(3, "reported", &CallPause::reported),
                 }) {}

}  // namespace tuvek
