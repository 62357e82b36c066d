// The update bridge: the natives of UpdateNative and the nb_update_* functions they call.
// The library exports nothing else.
