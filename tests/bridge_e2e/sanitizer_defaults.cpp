// Sanitizer settings for the programs that load the Debian LADSPA libraries.
// These libraries are not built with the sanitizers, and some of them are
// faulty in ways that have nothing to do with the bridge; only those faults
// are let through here. The hooks are weak symbols the sanitizer runtime
// calls at start-up; in a build without sanitizers nothing calls them.

// caps.so deletes its descriptors, and its plug-in instances in cleanup,
// through a base class of a different size. That is its own unsized-delete
// fault; no code of this project is loaded that could make the same mistake
// unseen, as the project's own tests run with the check on.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

// Memory that plug-ins allocate and never free (swh's FFT-based plug-ins
// create FFTW plans in instantiate and never destroy them; swh gsm makes a
// codec state with libgsm in every activate and frees only the last in
// cleanup, so each activate after the first, as the latency run makes
// under Ardour too, leaks one). An allocation whose stack passes through a
// LADSPA or DSSI library, FFTW or libgsm was made by third-party code: the
// bridge never runs from inside a plug-in.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:/usr/lib/ladspa/\n"
           "leak:/usr/lib/dssi/\n"
           "leak:/usr/lib/x86_64-linux-gnu/dssi/\n"
           "leak:libfftw3f.so\n"
           "leak:libgsm.so\n";
}
