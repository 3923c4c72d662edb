// Calling convention and visibility of the host entry points.
#pragma once

#if defined(_WIN32)
#define DDX_CALL __stdcall
#define DDX_EXPORT extern "C" __declspec(dllexport)
#else
#define DDX_CALL
#define DDX_EXPORT extern "C" __attribute__((visibility("default")))
#endif
