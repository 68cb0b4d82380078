// Stand-in for the platform's localized notification texts. One file a
// language, "<lang>.conf" in the folder EK_PATH_TEXTS_DIR, in the key and
// value format of zumtconf.h: a section per message tag, holding "subject"
// and "body" for a mail tag and "text" for an SMS tag. "\n" in a value
// stands for a line break.
//
// The placeholders ("%CAMERA%" and the like) are replaced in one pass: a
// value is never searched again, and a marker the set does not hold stays as
// written.
#ifndef EKVANE_PLATFORM_KYVOTEXTS_H
#define EKVANE_PLATFORM_KYVOTEXTS_H

#include "platform/ekabi.h"

#include "platform/zumtcontainers.h"

#include <string>

// Fills subject and body (zero-terminated, cut at a character boundary to
// their sizes) with the texts of a mail tag. 0; -1 for a bad argument, a
// language that is not a plain name, or a language or tag without texts.
int KYVOMailReadByTagAndConvert(const char* lang, const char* tag, char* subject,
                                int subjectSize, char* body, int bodySize,
                                ZUMTSZHASH** placeholders);

// The same for the one text of an SMS tag.
int KYVOSmsReadByTagAndConvert(const char* lang, const char* tag, char* text, int size,
                               ZUMTSZHASH** placeholders);

// The one pass itself: each "%NAME%" marker the set holds becomes its value.
std::string KYVOReplaceMarkers(const std::string& text, ZUMTSZHASH* values);

#endif
