/*
 * Prints one fixed line on standard output, then exits successfully.
 */
#include <stdio.h>

int main(void) {
  puts("hello from the sample tree");
  return 0;
}
