// The one translation unit that compiles stb_image (image decoding for iBitmap_ConvertToBmp).
// Only the formats a watermark or overlay image comes in are built; files are read by the caller
// and decoded from memory.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_PNM
#define STBI_ONLY_TGA
// Images are limited by the caller before decoding; this caps what a header alone can ask for.
#define STBI_MAX_DIMENSIONS (1 << 16)
#include <stb_image.h>
