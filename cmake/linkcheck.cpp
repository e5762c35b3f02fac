// The link check's program: it links one library whole with what that library
// names, so that a reference to anything else fails the build.
int main()
{
  return 0;
}
