// Test helper: waits for a minute unless someone ends it first.
#include <unistd.h>

int main() {
  sleep(60);
  return 3;
}
