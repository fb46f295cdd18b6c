// The words of a reported difference, in either language.
#pragma once

#include <string>
#include <vector>

#include "midi_reader.h"
#include "verify.h"

// Marks an English text for the message catalog, where its translations are.
#ifndef N_
#define N_(text) (text)
#endif

// A format of the catalog with its arguments.
DifferenceWords Words(const char* format, std::vector<DifferenceWords> arguments = {});
// A number, as every language writes it.
DifferenceWords Number(long long value);
// A text that every language writes alike: a chunk's name, a hexadecimal byte.
DifferenceWords Literal(std::string text);

// Whether the English names an event with its article, as in "the result has a note-on ...".
enum class Article { None, Indefinite };

// An event as a user would name it, channels counted from 1: "note-on of key 60 at velocity 100
// on channel 1".
DifferenceWords DescribeEvent(const MidiEvent& event, Article article = Article::None);

// A controller number, or "the pitch bend" for the pitch-bend entry.
DifferenceWords DescribeHoldingEntry(int entry);
