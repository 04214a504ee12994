// The image writer: a program record from the memory store to an image file, after a
// stub when one is asked for, and the search along PATH that finds the stub.
#pragma once
#include <string>

#include "image/program_record.h"

// Writes stub (searched with find_on_path; "NULL" for none) followed by the image of
// record to output_name. Verbose prints the steps, the output sizes and the map.
void write_program_image(const std::string& output_name, const std::string& stub_name,
                         program_record& record, bool verbose);

// The first of "./" + name and each PATH directory + "/" + name that opens for reading,
// or "". A name that holds a "/" is only tried as it is.
std::string find_on_path(const std::string& name);
