
// The name the login page calls: the RFC 1321 digest as 32 lowercase hex
// digits. The login page escape()s the password first, so the text is plain
// ASCII and its UTF-8 bytes are its 8-bit characters.
function hex_md5(text) {
  return md5(text);
}
