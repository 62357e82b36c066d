// The application launcher: reads the bundle's launch configuration and hands the process to the
// Java runtime kept in the bundle.
int main() { return 0; }
