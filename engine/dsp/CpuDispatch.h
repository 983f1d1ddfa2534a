// Run-time choice of a wider instruction set for a hot function, never required to load the modules.
#pragma once

// The clone is picked by a resolver that runs while the program is being relocated, before ThreadSanitizer's
// runtime is set up; under that sanitizer the function keeps its one baseline version.
#if defined(__SANITIZE_THREAD__)
#define TESSALOOM_AVX2_CLONE
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSALOOM_AVX2_CLONE
#endif
#endif
#ifndef TESSALOOM_AVX2_CLONE
#define TESSALOOM_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#endif
