#pragma once
// The web client's files, compiled into the program. The server looks them up
// by the resource type and id of its file table (the ids are listed in
// WebResourceIds.h). Global names, as the server's file table uses them.
#include <cstddef>
#include <string_view>

// Points into the program's read-only data; valid for the whole process.
struct WebResource {
    const unsigned char* data;
    std::size_t size;
};

// type "HTML" (the HTML resource type, number 23), "JAR", "JPEG" or "PNG";
// id as in the server's file table. False when no file of that type and id is
// compiled in; *out is then untouched.
// Thread rule: any thread. Lock rule: none (the table is constant).
bool FindWebResource(std::string_view type, int id, WebResource* out);
