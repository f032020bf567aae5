// Rewrites an assembly that mcs compiled against Mono's 4.x profile into one for .NET Standard
// 2.0: each type it takes from mscorlib, System or System.Core it takes from netstandard instead,
// as a library compiled against .NET Standard's reference assembly does. Mono ships netstandard
// only as a facade, whose forwarders list the types .NET Standard 2.0 has: a type not among them
// stops the rewrite, so the assembly uses nothing beyond the standard.
//
//     mono Retarget.exe INPUT.dll FACADES/netstandard.dll OUTPUT.dll
using System;
using System.Collections.Generic;
using System.Linq;
using Mono.Cecil;

static class Retarget
{
    static readonly string[] Profile = { "mscorlib", "System", "System.Core" };

    static int Main(string[] arguments)
    {
        if (arguments.Length != 3) {
            Console.Error.WriteLine("usage: Retarget.exe INPUT.dll FACADES/netstandard.dll OUTPUT.dll");
            return 2;
        }
        ModuleDefinition facade = ModuleDefinition.ReadModule(arguments[1]);
        var standardTypes = new HashSet<string>(facade.ExportedTypes.Select(type => type.FullName));
        ModuleDefinition module = ModuleDefinition.ReadModule(arguments[0]);
        var netstandard = new AssemblyNameReference(facade.Assembly.Name.Name, facade.Assembly.Name.Version) {
            PublicKeyToken = facade.Assembly.Name.PublicKeyToken
        };
        module.AssemblyReferences.Add(netstandard);

        var missing = new List<string>();
        foreach (TypeReference type in module.GetTypeReferences()) {
            var scope = type.Scope as AssemblyNameReference;
            if (type.IsNested || scope == null || !Profile.Contains(scope.Name))
                continue;
            if (standardTypes.Contains(type.FullName))
                type.Scope = netstandard;
            else
                missing.Add(type.FullName + " (" + scope.Name + ")");
        }
        if (missing.Count > 0) {
            Console.Error.WriteLine("not in .NET Standard 2.0: " + string.Join(", ", missing));
            return 1;
        }
        foreach (AssemblyNameReference old in module.AssemblyReferences.Where(r => Profile.Contains(r.Name)).ToList())
            module.AssemblyReferences.Remove(old);
        module.Write(arguments[2]);
        return 0;
    }
}
