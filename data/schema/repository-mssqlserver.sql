-- The repository tables on SQL Server (2005 and later, and the cloud edition). Every value is
-- held as Unicode text.

create table tvkrepo_settings (
  settingname nvarchar(100) not null primary key,
  settingvalue nvarchar(2000)
);
GO

create table tvkrepo_users (
  username nvarchar(255) not null primary key,
  userpassword nvarchar(255),
  userrights nvarchar(2000),
  defaultpermission nvarchar(50),
  lastlogindate nvarchar(30)
);
GO

create table tvkrepo_permissions (
  prm_username nvarchar(255),
  prm_projectfilename nvarchar(255),
  permission nvarchar(50)
);
create index tvkrepo_permissions_user on tvkrepo_permissions (prm_username);
create index tvkrepo_permissions_project on tvkrepo_permissions (prm_projectfilename);
GO

create table tvkrepo_projects (
  projectfilename nvarchar(255) not null primary key,
  projectname nvarchar(255),
  projectdescription nvarchar(max),
  lastupdatedate nvarchar(30),
  lastupdateby nvarchar(255),
  tovrakversionnumber nvarchar(50),
  latestversion nvarchar(20)
);
GO

create table tvkrepo_projectversions (
  prv_projectfilename nvarchar(255)
);
create index tvkrepo_projectversions_project on tvkrepo_projectversions (prv_projectfilename);
GO
