// The plain English of a reported difference.
#pragma once

#include <string>

#include "midi_reader.h"

#if defined(__GNUC__)
#define VELKOR_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define VELKOR_PRINTF_FORMAT
#endif

// A sentence laid out as by printf.
std::string Sentence(const char* format, ...) VELKOR_PRINTF_FORMAT;

// An event as a user would name it, without an article, channels counted from 1: "note-on of
// key 60 at velocity 100 on channel 1".
std::string DescribeEvent(const MidiEvent& event);
// "a" or "an" before the phrase.
std::string WithArticle(const std::string& phrase);

// A controller number, or "the pitch bend" for the pitch-bend entry.
std::string DescribeHoldingEntry(int entry);
