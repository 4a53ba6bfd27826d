// velkhost: loads the module by path through the reference host and runs one
// method on standard input (or --in FILE), writing the result's bytes to
// standard output.
//
//   velkhost MODULE --list
//   velkhost MODULE METHOD [name=value ...] [--in FILE]
//   velkhost --loader wine DLL METHOD [name=value ...] [--in FILE]
//
// Parameters left out take their declared defaults. Every failure is one line
// on standard error and a non-zero exit.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "tools/cli_host/wine_loader.h"
#include "tools/reference_host/module_loader.h"
#include "tools/reference_host/reference_host.h"

namespace {

int Fail(const std::string &what) {
  std::fprintf(stderr, "velkhost: %s\n", what.c_str());
  return 2;
}

int Usage() {
  return Fail(
      "usage: velkhost MODULE --list | velkhost MODULE METHOD [name=value ...] [--in FILE]");
}

} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::string(argv[1]) == "--loader")
    return cli::RunWithLoader(argc - 2, argv + 2);
  if (argc < 3)
    return Usage();
  std::string error;
  std::unique_ptr<refhost::ModuleImage> image = refhost::LoadModule(argv[1], &error);
  if (!image)
    return Fail(error);
  refhost::ReferenceHost host(*image);
  host.logging = false;
  host.Load();

  const std::string command = argv[2];
  if (command == "--list") {
    for (const auto &m : host.Methods())
      std::printf("%s\n", m.declaration.c_str());
    return 0;
  }
  const refhost::RegisteredMethod *method = host.FindMethod(command);
  if (method == nullptr)
    return Fail("unknown method " + command + " (velkhost MODULE --list shows the methods)");

  std::vector<std::optional<refhost::Argument>> args(method->parameters.size());
  std::string inPath;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--in") {
      if (i + 1 >= argc)
        return Fail("--in needs a file");
      inPath = argv[++i];
      continue;
    }
    const size_t eq = arg.find('=');
    if (eq == std::string::npos)
      return Fail("bad argument " + arg + ": expected name=value");
    const std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    size_t index = 1;
    while (index < method->parameters.size() && method->parameters[index].name != name)
      ++index;
    if (index >= method->parameters.size())
      return Fail(command + " has no parameter " + name);
    const std::string &type = method->parameters[index].type;
    if (type == "Integer") {
      char *end = nullptr;
      errno = 0;
      const long long v = std::strtoll(value.c_str(), &end, 0);
      if (value.empty() || *end != '\0' || errno != 0)
        return Fail("bad argument " + arg + ": " + name + " takes an integer");
      args[index] = refhost::Argument::Integer(v);
    } else if (type == "TextEncoding") {
      args[index] = refhost::Argument::Encoding(value == "nil" ? 0 : host.NewEncoding(value));
    } else {
      return Fail("bad argument " + arg + ": " + name + " cannot be given here");
    }
  }

  std::string input;
  if (inPath.empty()) {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(inPath, std::ios::binary);
    if (!file)
      return Fail("cannot read " + inPath);
    input.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  args[0] = refhost::Argument::String(host.NewString(input));
  const std::optional<refhost::Word> result = host.Invoke(command, args, &error);
  if (!result)
    return Fail(error);
  if (*result == 0)
    return Fail(command + " returned no string (input beyond the module's range?)");
  const std::string bytes = host.Bytes(*result);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return 0;
}
