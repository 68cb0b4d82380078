# Writes the header of one build's identity: cmake -DOUT=file -P buildid.cmake.
# A fresh random one each time the library's sources change, so a library and
# a media module agree only when they were built together.
string(RANDOM LENGTH 32 ALPHABET 0123456789abcdef id)
file(WRITE "${OUT}" "// Made by cmake/buildid.cmake; the identity of one build.\n#ifndef EKVANE_BUILD_ID\n#define EKVANE_BUILD_ID \"${id}\"\n#endif\n")
