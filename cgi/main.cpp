// zovuser.cgi: the user self-service CGI program.
#include "cgi/usercgi.h"

int main(int argc, char** argv)
{
    return UserCgiMain(argc, argv);
}
