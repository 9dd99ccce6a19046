/* Prints what nodestamp_generate gives under a key, as the nodestamp program prints its line:
 *
 *   generate_probe KEY_HEX [--full-json-output]
 *
 * Linked statically with libnodestamp.a, so it runs in a machine root that holds no C library. */
#include <nodestamp/nodestamp.h>
#include <stdio.h>
#include <string.h>

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int main(int argc, char** argv) {
  unsigned char key[256];
  size_t length = 0;
  unsigned flags = 0;
  char* text = NULL;
  nodestamp_error* error = NULL;
  const char* hex;

  if (argc < 2 || argc > 3 || strlen(argv[1]) % 2 != 0 || strlen(argv[1]) / 2 > sizeof key) {
    fputs("usage: generate_probe KEY_HEX [--full-json-output]\n", stderr);
    return 2;
  }
  for (hex = argv[1]; *hex != '\0'; hex += 2) {
    const int high = hex_digit(hex[0]);
    const int low = hex_digit(hex[1]);
    if (high < 0 || low < 0) {
      fputs("generate_probe: the key is not hexadecimal\n", stderr);
      return 2;
    }
    key[length++] = (unsigned char)(high * 16 + low);
  }
  if (argc == 3) flags = NODESTAMP_FULL_JSON_OUTPUT;
  if (nodestamp_generate(key, length, flags, &text, &error) != 0) {
    fprintf(stderr, "%s\n", nodestamp_error_message(error));
    nodestamp_error_free(error);
    return 1;
  }
  printf("%s\n", text);
  nodestamp_free(text);
  return fflush(stdout) == 0 ? 0 : 1;
}
