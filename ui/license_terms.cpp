#include "ui/license_terms.h"

namespace quillotron {

const char* const LicenseTerms =
    "You may use Quillotron free of charge on as many computers as you like. You may copy the program "
    "and give it to others, provided that you pass it on complete and unchanged, with these terms, "
    "and that you ask no fees for it beyond the cost of the medium that carries it.\n\n"
    "Quillotron is provided \"as is\", without warranty of any kind, express or implied, including the "
    "warranties of merchantability and of fitness for a particular purpose. A memory test loads the "
    "graphics processor heavily for hours; you run it at your own risk. In no event shall the authors "
    "be liable for damage, loss of data, lost profits or any loss arising out of the use of the "
    "program or the inability to use it, even if they have been advised of the possibility of such "
    "damage.\n\n"
    "You may not modify, translate, reverse engineer, decompile or disassemble the program or its "
    "kernel program file, nor remove or alter any notice in it, nor sell it or bundle it with a "
    "product that is sold.\n\n"
    "Quillotron and its kernels are the property of the Quillotron developers, who keep all rights "
    "not expressly granted above. Using the program means that you accept these terms.";

}  // namespace quillotron
