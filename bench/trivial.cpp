// The baseline for memory at start: prints a line and reads one.
#include <iostream>
#include <string>

int main() {
    std::cout << "Ovenlark" << std::endl;
    std::string line;
    std::getline(std::cin, line);
}
