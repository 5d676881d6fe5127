#include <cstdio>

int main()
{
    std::puts("KALDER");
    return 0;
}
