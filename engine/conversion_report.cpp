// The account of what a conversion saved, by kind.
#include "engine.h"

const char* const SavingKindNames[SavingKindCount] = {
    "running_status", "delcp",  "delkp", "p",           "delmulti", "innoteoff", "delnoteoff",
    "deltext",        "useuex", "mac",   "delta_times", "tracks",   "rscc"};
