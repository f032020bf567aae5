// For the package's test: prints an assembly's name and version, then each assembly it
// references, one a line ("references NAME VERSION"), read without running any of its code.
using System;
using System.Reflection;

static class AssemblyFacts
{
    static void Main(string[] arguments)
    {
        AssemblyName name = AssemblyName.GetAssemblyName(arguments[0]);
        Console.WriteLine("{0} {1}", name.Name, name.Version);
        foreach (AssemblyName reference in Assembly.ReflectionOnlyLoadFrom(arguments[0]).GetReferencedAssemblies())
            Console.WriteLine("references {0} {1}", reference.Name, reference.Version);
    }
}
