// stb_image_write for the tests that make image files to convert. Outside code: kept out of the
// project's warnings.
#pragma once
#pragma GCC system_header
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8_DISABLED
#include <stb/stb_image_write.h>
